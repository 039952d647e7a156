#!/usr/bin/env bash
# check_accessibility.sh PROGRAM TREE-SCRIPT FAKE-TOOL
#
# What a screen reader finds in the real program, read through AT-SPI on a
# session bus of its own (run it on a display: on_display.sh): every window
# a frame, a dialog or an alert, never a bare "filler"; the Options window a
# dialog; names as a user hears them, without the blanks that place a
# caption. Once with the main and Options windows, once with a copy window
# and its result message open.
set -euo pipefail

program=$1
tree=$2
tool=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# read_tree NAME ACTIONS: the program's accessible tree while ACTIONS run.
read_tree() {
    local out="$folder/$1.tree"
    (
        cd "$folder"
        dbus-run-session -- bash -c '
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FERRYDOCK_TEST_ACTIONS="$2" "$1" >/dev/null 2>&1 &
            program=$!
            /usr/bin/python3 "$3" "$(basename "$1")" 20 >"$4"
            status=$?
            wait "$program" || status=1
            exit $status' _ "$program" "$2" "$tree" "$out" 2>/dev/null
    ) || fail "$1: the tree could not be read"
    cat "$out"
}

printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s/src\r\nDestination=%s/dst\r\nCreateLogfile=FALSE\r\n' \
    "$tool" "$folder" "$folder" >"$folder/Ferrydock.ini"

windows=$(read_tree windows "Options,wait:4000,close")
grep -qxP '1\tframe\tFerrydock v1.10' <<<"$windows" || fail "the main window is no frame named Ferrydock v1.10"
grep -qxP '1\tdialog\tOptions' <<<"$windows" || fail "the Options window is no dialog named Options"
grep -qxP '\d+\tpush button\tCopy files' <<<"$windows" || fail "no button named exactly \"Copy files\""
for name in "Create logfile?" "Warn extra files?" "Remember folder names?"; do
    grep -qxP "\d+\tcheck box\t\Q$name\E" <<<"$windows" || fail "no check box named \"$name\""
done

copying=$(FAKE_COPYTOOL_SAY=copied read_tree copying "Button1,wait:4000,ok,wait:200,close")
[ "$(grep -cP '^1\t' <<<"$copying")" -ge 3 ] || fail "the copy window and its message are not both there"
grep -qxP '1\tdialog\tFerrydock copy window' <<<"$copying" ||
    fail "the copy window is no dialog named Ferrydock copy window"
grep -qxP '\d+\tprogress bar\tCopy progress' <<<"$copying" || fail "no progress bar named Copy progress"

for tree_text in "$windows" "$copying"; do
    if grep -P '^1\t' <<<"$tree_text" | grep -vqP '^1\t(frame|dialog|alert)\t'; then
        fail "a window with another role: $(grep -P '^1\t' <<<"$tree_text" | grep -vP '^1\t(frame|dialog|alert)\t' | head -1)"
    fi
    if grep -qP '^\d+\t[^\t]+\t\s' <<<"$tree_text"; then
        fail "a name starting with a blank: $(grep -P '^\d+\t[^\t]+\t\s' <<<"$tree_text" | head -1)"
    fi
done

if [ "$failures" -ne 0 ]; then
    printf '%s\n' "--- main and Options windows" "$windows" "--- during a copy" "$copying"
    exit 1
fi
echo "PASS: roles and names of every window"
