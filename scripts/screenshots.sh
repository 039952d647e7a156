#!/usr/bin/env bash
# Takes the README's screenshots of the real program: the main window, the
# Options window, and the copy window at work, within a big file, with a
# failure, at its end after the result message, at the end of a run where
# most files failed, after Stop, and paused. Each
# is taken on an Xvfb display of its own with a window manager (openbox, for
# the title bars a desktop draws), through the test driver
# (ferrydock_scripted), which saves what the screen shows once the windows
# are on it and drawn.
#
#   scripts/screenshots.sh [FOLDER]    (default: docs/screenshots)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

out=$(realpath -m "${1:-$top/docs/screenshots}")
need_packages "taking the screenshots" "${test_packages[@]}"
# The driver and the test build of ferrycopy, whose fault library makes
# files slow or unreadable on request.
configure_and_build "$top/build" -DFERRYDOCK_BUILD_TESTS=ON -- ferrydock_scripted ferrycopy fault_shim
mkdir -p "$out"

# A small photo library to back up; its paths show in the pictures, so it
# has a fixed, readable place.
demo=/tmp/ferrydock-demo
rm -rf "$demo"
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/opt/ferrydock/bin" "$demo/config"
ln -s "$top/build/bin/ferrycopy" "$demo/opt/ferrydock/bin/ferrycopy"
for album in 2023/Winter 2024/Spring 2024/Summer 2024/Autumn; do
    mkdir -p "$demo/home/Pictures/$album"
    for i in $(seq 4010 4025); do
        head -c $((1500000 + (i % 7) * 100000)) /dev/zero >"$demo/home/Pictures/$album/IMG_$i.jpg"
    done
done
# One big film, for a copy caught within a file.
mkdir -p "$demo/home/Videos" "$demo/config-videos"
head -c 600000000 /dev/zero >"$demo/home/Videos/Holiday 2024.mp4"
# settings FOLDER SOURCE DESTINATION: the program's settings file in FOLDER.
settings() {
    printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s\r\nDestination=%s\r\nCreateLogfile=TRUE\r\n' \
        "$demo/opt/ferrydock/bin/ferrycopy" "$2" "$3" >"$1/Ferrydock.ini"
}
settings "$demo/config" "$demo/home/Pictures" "$demo/backup/Pictures"
settings "$demo/config-videos" "$demo/home/Videos" "$demo/backup/Videos"

# shoot ACTIONS [VARIABLE=VALUE...]: one run of the program on a fresh
# destination; the fault library is preloaded when a fault is asked for.
# The photos are copied, or the film where $config says so.
config=config
shoot() {
    local actions=$1
    shift
    rm -rf "$demo/backup" "$demo/$config/robocopy.log"
    local preload=()
    [ $# -eq 0 ] || preload=("LD_PRELOAD=$top/build/tests/tools/ferrycopy/libfault_shim.so")
    local printed
    printed=$(cd "$demo/$config" && "$top/tests/gui/qt/on_display.sh" x11 --window-manager 1024x768 -- \
        env "$@" "${preload[@]}" FERRYDOCK_TEST_ACTIONS="$actions" \
        "$top/build/bin/ferrydock_scripted" 2>/dev/null) || fail "the program failed: $actions"
    grep -P '\tshot\t' <<<"$printed" | cut -f3 | sed 's/^/  /'
    ! grep -qP '\tshot\t\(not saved\)' <<<"$printed" || fail "a screenshot was not saved"
}

echo "Taking the screenshots into $out ..."
shoot "shot:Form1:$out/main-window.png,close"
shoot "Options,shot:Form2:$out/options-window.png,close"
# The main window framed by the window manager before the copy window is
# placed beside it; slow files, so the copy is caught at work.
shoot "wait:800,Button1,wait:2500,shot:all:$out/copy-window-running.png,StopButton,ok,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120
shoot "wait:800,Button1,wait:2500,shot:all:$out/copy-window-failure.png,StopButton,ok,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120 'FAULTSHIM_DENY_READ=IMG_401[23]*'
shoot "wait:800,Button1,ok,shot:all:$out/copy-window-finished.png,CloseButton,close" \
    'FAULTSHIM_DENY_READ=IMG_401[23]*'
# Most photos unreadable: the end says how many failed, not that all was copied.
shoot "wait:800,Button1,ok,shot:all:$out/copy-window-failures.png,CloseButton,close" \
    'FAULTSHIM_DENY_READ=IMG_401*'
shoot "wait:800,Button1,wait:2500,StopButton,ok,shot:all:$out/copy-window-stopped.png,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120
shoot "wait:800,Button1,wait:2500,PauseButton,wait:1200,shot:all:$out/copy-window-paused.png,StopButton,ok,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120
# The film on a destination that takes 40 MB a second: the bar, the counts
# and the speed move within the one file.
config=config-videos
shoot "wait:800,Button1,moved,wait:3000,shot:all:$out/copy-window-big-file.png,StopButton,ok,CloseButton,close" \
    FAULTSHIM_WRITE_RATE=40000000
echo "Done. Look at each picture before committing it."
