#!/usr/bin/env bash
# The copy window's cost with many failures: 20,000 files an unprivileged user
# cannot read, copied by ferrycopy alone and through Ferrydock's copy window
# (the test build of the real program, ferrydock_scripted, pressing "Copy files"
# on a display of its own). Both run as `nobody` with the desktop program's
# option set; printed: the median seconds of each and their ratio.
#
# Usage: bench/copy_window_bench.sh [build-dir]   (run as root; needs Xvfb)
#   ROUNDS=n   rounds (default 3)
#   FILES=n    unreadable files (default 20000)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
fc=$build/bin/ferrycopy
scripted=$build/bin/ferrydock_scripted
for f in "$fc" "$scripted"; do
    [[ -x "$f" ]] || { echo "$f not found; build ferrycopy and ferrydock_scripted" >&2; exit 1; }
done
[[ $(id -u) -eq 0 ]] || { echo "run as root: the files are made unreadable for nobody" >&2; exit 1; }
rounds=${ROUNDS:-3}
files=${FILES:-20000}

work=$(mktemp -d "${TMPDIR:-/tmp}/copy-window-bench.XXXXXX")
chmod 755 "$work"
xvfb_pid=
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/src" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(files):
    path = os.path.join(root, "f%06d.dat" % i)
    with open(path, "wb") as f:
        f.write(b"x" * 100)
    os.chmod(path, 0)
PY
mkdir -p "$work/home" "$work/run"
chown nobody:nogroup "$work/home" "$work/run"
chmod 700 "$work/run"

display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done

as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY=":$display" \
        QT_QPA_PLATFORM=xcb PATH=/usr/bin:/bin "$@"
}

options='/COPY:DAT /E /R:0 /XA:SHO /XD "System Volume Information" "$RECYCLE.BIN"'
# One run of each; prints "<tool alone> <through the window>" in seconds.
round() {
    rm -rf "$work/job"
    mkdir -p "$work/job"
    chown nobody:nogroup "$work/job"
    local start end
    start=$(date +%s.%N)
    as_nobody "$fc" "$work/src" "$work/job/dst" /COPY:DAT /E /R:0 /XA:SHO /XD \
        "System Volume Information" '$RECYCLE.BIN' "/LOG:$work/job/alone.log" /NP >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    rm -rf "$work/job/dst"
    printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s\r\nDestination=%s\r\nCopyOptions=%s\r\nLogOptions=/LOG:robocopy.log /NP\r\nCreateLogfile=TRUE\r\n' \
        "$fc" "$work/src" "$work/job/dst" "$options" >"$work/job/Ferrydock.ini"
    chown nobody:nogroup "$work/job/Ferrydock.ini"
    local lines
    lines=$(cd "$work/job" && as_nobody FERRYDOCK_TEST_ACTIONS="Button1,ok,close" "$scripted")
    python3 - "$start" "$end" <<PY
import sys
alone = float(sys.argv[2]) - float(sys.argv[1])
marks = {}
for line in """$lines""".splitlines():
    parts = line.split("\t")
    if len(parts) >= 2 and parts[1] in ("step", "message-shown") and parts[1] not in marks:
        marks[parts[1]] = int(parts[0]) / 1000
print("%.3f %.3f" % (alone, marks["message-shown"] - marks["step"]))
PY
}

alone=()
window=()
for r in $(seq "$rounds"); do
    read -r a w < <(round)
    alone+=("$a")
    window+=("$w")
    echo "round $r: ferrycopy alone ${a}s, through the copy window ${w}s" >&2
done
python3 - "${alone[*]}" "${window[*]}" "$files" <<'PY'
import statistics, sys
alone = statistics.median(map(float, sys.argv[1].split()))
window = statistics.median(map(float, sys.argv[2].split()))
print("%s unreadable files, as nobody: ferrycopy alone %.2f s, through the copy window %.2f s, ratio %.2fx"
      % (sys.argv[3], alone, window, window / alone))
PY
