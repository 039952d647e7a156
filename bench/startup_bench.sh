#!/usr/bin/env bash
# Start-up time of ferrydock: from launching the process to its main window
# being on screen, median of ten starts, with no settings file.
#
#   bench/startup_bench.sh [path/to/ferrydock_scripted] [runs]
#
# Uses $DISPLAY when set, otherwise starts its own Xvfb. It times the
# test-only build of the program (built with the tests, never installed):
# the same start-up, which prints the wall-clock time when its window is
# first exposed (FERRYDOCK_REPORT_SHOWN=1) and closes itself; this script
# takes the launch time just before starting it.
set -euo pipefail

program=${1:-build/bin/ferrydock_scripted}
runs=${2:-10}
[[ -x $program ]] || { echo "$program: not built (it is built with the tests)" >&2; exit 1; }
program=$(realpath "$program")

# An empty working folder: no settings file to read.
workdir=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then
    # Xvfb picks a free display and names it once it takes connections.
    Xvfb -displayfd 5 -screen 0 1280x800x24 5>"$workdir/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ -s $workdir/display ]] && break
        sleep 0.1
    done
    [[ -s $workdir/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(cat "$workdir/display")
fi
cd "$workdir"

# One start that is not counted, so every counted start meets warm caches.
FERRYDOCK_REPORT_SHOWN=1 "$program" >/dev/null 2>&1

times=()
for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    shown=$(FERRYDOCK_REPORT_SHOWN=1 "$program" 2>/dev/null | awk '/^shown-at-us/ {print $2; exit}')
    [[ -n $shown ]] || { echo "run $i: the window was never shown" >&2; exit 1; }
    start_us=${start/./}
    times+=($(((shown - start_us) / 1000)))
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
count=${#sorted[@]}
if ((count % 2)); then
    median=${sorted[count / 2]}
else
    median=$(((sorted[count / 2 - 1] + sorted[count / 2]) / 2))
fi
echo "start-up to main window shown, ms: ${times[*]}"
echo "median of $count: ${median} ms (goal: under 150 ms)"
