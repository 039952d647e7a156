#!/usr/bin/env bash
# check_accessibility.sh PROGRAM TREE-SCRIPT FAKE-TOOL EVENTS-SCRIPT FERRYCOPY FAULT-PRELOAD
#
# What a screen reader finds in the real program, read through AT-SPI on a
# session bus of its own (run it on a display: on_display.sh): every window
# a frame, a dialog or an alert, never a bare "filler"; the Options window a
# dialog; names as a user hears them, without the blanks that place a
# caption. Once with the main and Options windows, once with a copy window
# and its result message open. Then what it is told while ferrycopy copies
# slowly (the fault library makes each file take a while): the time left,
# as a notification that appears.
set -euo pipefail

program=$1
tree=$2
tool=$3
events=$4
ferrycopy=$5
preload=$6
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# read_tree NAME WINDOWS ACTIONS [states]: the program's accessible tree once
# it has WINDOWS windows (atspi_tree.py), while ACTIONS run; an "until:"
# step for $folder/NAME.read holds the program until the tree is read.
read_tree() {
    local out="$folder/$1.tree"
    local states=${4:-}
    (
        cd "$folder"
        dbus-run-session -- bash -c '
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FERRYDOCK_TEST_ACTIONS="$2" "$1" >/dev/null 2>&1 &
            program=$!
            /usr/bin/python3 "$3" "$(basename "$1")" 20 $6 $5 >"$4"
            status=$?
            touch "${4%.tree}.read"
            wait "$program" || status=1
            exit $status' _ "$program" "$3" "$tree" "$out" "$states" "$2" 2>/dev/null
    ) || fail "$1: the tree could not be read"
    cat "$out"
}

printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s/src\r\nDestination=%s/dst\r\nCreateLogfile=FALSE\r\n' \
    "$tool" "$folder" "$folder" >"$folder/Ferrydock.ini"

windows=$(read_tree windows 2 "Options,until:$folder/windows.read,close")
grep -qxP '1\tframe\tFerrydock v1.10' <<<"$windows" || fail "the main window is no frame named Ferrydock v1.10"
grep -qxP '1\tdialog\tOptions' <<<"$windows" || fail "the Options window is no dialog named Options"
grep -qxP '\d+\tpush button\tCopy files' <<<"$windows" || fail "no button named exactly \"Copy files\""
for name in "Create logfile?" "Warn extra files?" "Remember folder names?"; do
    grep -qxP "\d+\tcheck box\t\Q$name\E" <<<"$windows" || fail "no check box named \"$name\""
done

copying=$(FAKE_COPYTOOL_SAY=copied read_tree copying 3 "Button1,until:$folder/copying.read,ok,settled,close" \
    states)
[ "$(grep -cP '^1\t' <<<"$copying")" -ge 3 ] || fail "the copy window and its message are not both there"
# Named by its title, which says how the copy stands.
grep -qP '^1\tdialog\t[^\t]+ — Ferrydock\t' <<<"$copying" ||
    fail "the copy window is no dialog named by its title"
grep -qP '^\d+\tprogress bar\tCopy progress\t' <<<"$copying" || fail "no progress bar named Copy progress"
# In the copy window: whatever takes the focus has a name and a description,
# and nothing says it has the focus while the result message has it.
copy_window=$(awk -F'\t' '$1 == 1 { inside = ($2 == "dialog" && $3 != "Options") } inside' <<<"$copying")
unnamed=$(awk -F'\t' '$4 == "focusable" && ($3 == "" || $6 == "")' <<<"$copy_window")
[ -z "$unnamed" ] || fail "focusable without a name or a description: $(head -1 <<<"$unnamed")"
# Two controls of one name cannot be told apart by ear (a switch and the pane it shows).
twice=$(awk -F'\t' '$4 == "focusable" { print $3 }' <<<"$copy_window" | sort | uniq -d)
[ -z "$twice" ] || fail "focusable controls sharing a name: $(head -1 <<<"$twice")"
! grep -qP '\tfocused\t' <<<"$copy_window" ||
    fail "in the copy window, behind its message, this says it has the focus: $(grep -P '\tfocused\t' <<<"$copy_window" | head -1)"

# hear ACTIONS: what the program tells AT-SPI while ACTIONS run, with
# ferrycopy as its copy tool and every file slow.
hear() {
    local job="$folder/slow"
    mkdir -p "$job/src"
    for i in $(seq 10); do head -c 1000 /dev/zero >"$job/src/file$i"; done
    ln -sf "$ferrycopy" "$job/ferrycopy"
    printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s/src\r\nDestination=%s/dst\r\nCreateLogfile=FALSE\r\n' \
        "$job/ferrycopy" "$job" "$job" >"$job/Ferrydock.ini"
    (
        cd "$job"
        dbus-run-session -- bash -c '
            /usr/bin/python3 "$3" "$(basename "$1")" 15 "$4.end" "The copy has ended" >"$4" &
            listener=$!
            sleep 1  # listening before the program starts
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FERRYDOCK_TEST_ACTIONS="$2" FAULTSHIM_SLOW_MS=300 \
                LD_PRELOAD="$5" "$1" >/dev/null 2>&1 || exit 1
            kill "$listener"
            wait "$listener" || true' _ "$program" "$1" "$events" "$job/heard" "$preload" 2>/dev/null
    ) || fail "what the program told AT-SPI could not be heard"
    cat "$job/heard"
}

# Held until the end has been heard, as a screen reader's user would hear it
# before closing the window.
heard=$(hear "Button1,ok,until:$folder/slow/heard.end,close")
told=$(grep -P '^1\tnotification\t' <<<"$heard" || true)
time_left=$(grep -xP '1\tnotification\t(Less than a minute left|About \d+ minutes? left)' <<<"$told" || true)
[ -n "$time_left" ] || fail "the time left was not told as a notification"
[ "$(grep -c . <<<"$time_left")" -le 1 ] || fail "the time left was told more than once in a short copy"
# The end, with its outcome, told once.
ended=$(grep -cxP '1\tnotification\tThe copy has ended: 10 files, 10\.0 kB in \d+:\d\d\.' <<<"$told" || true)
[ "$ended" -eq 1 ] || fail "the end was told $ended times, not once with its outcome"
# The counts are read by their words, and those words follow the copy.
counts=$(grep -P '^named\tlabel\t\d+ of 10 files, ' <<<"$heard" | sort -u | grep -c . || true)
[ "$counts" -ge 2 ] || fail "the counts' words did not reach AT-SPI as they changed ($counts)"
# The window's name is its title, the percentage and the end in it.
grep -qP '^named\t(dialog|frame)\t\d+% — Copying to dst — Ferrydock$' <<<"$heard" ||
    fail "the copy window's name did not follow its title while copying"
grep -qxP 'named\t(dialog|frame)\tCopied to dst — Ferrydock' <<<"$heard" ||
    fail "the copy window's name did not follow its title at the end"

for tree_text in "$windows" "$copying"; do
    if grep -P '^1\t' <<<"$tree_text" | grep -vqP '^1\t(frame|dialog|alert)\t'; then
        fail "a window with another role: $(grep -P '^1\t' <<<"$tree_text" | grep -vP '^1\t(frame|dialog|alert)\t' | head -1)"
    fi
    if grep -qP '^\d+\t[^\t]+\t[^\S\t]' <<<"$tree_text"; then
        fail "a name starting with a blank: $(grep -P '^\d+\t[^\t]+\t[^\S\t]' <<<"$tree_text" | head -1)"
    fi
done

if [ "$failures" -ne 0 ] || [ -n "${SHOW_TREE:-}" ]; then
    printf '%s\n' "--- main and Options windows" "$windows" "--- during a copy" "$copying" \
        "--- told during a slow copy" "$heard"
    exit 1
fi
echo "PASS: roles and names of every window, the time left told"
