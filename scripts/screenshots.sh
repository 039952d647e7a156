#!/usr/bin/env bash
# Takes the README's screenshots of the real program: the main window, the
# Options window, and the copy window at work, with a failure, at its end
# after the result message, after Stop, and paused. Each is taken on an Xvfb display
# of its own with a window manager (openbox, for the title bars a desktop
# draws), through the test driver (ferrydock_scripted), which saves what the
# screen shows once the windows are on it and drawn.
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
printf '[Robocopy]\r\nExecutable=%s\r\nSource=%s\r\nDestination=%s\r\nCreateLogfile=TRUE\r\n' \
    "$demo/opt/ferrydock/bin/ferrycopy" "$demo/home/Pictures" "$demo/backup/Pictures" \
    >"$demo/config/Ferrydock.ini"

# shoot ACTIONS [VARIABLE=VALUE...]: one run of the program on a fresh
# destination; the fault library is preloaded when a fault is asked for.
shoot() {
    local actions=$1
    shift
    rm -rf "$demo/backup" "$demo/config/robocopy.log"
    local preload=()
    [ $# -eq 0 ] || preload=("LD_PRELOAD=$top/build/tests/tools/ferrycopy/libfault_shim.so")
    local printed
    printed=$(cd "$demo/config" && "$top/tests/gui/qt/on_display.sh" x11 --window-manager 1024x768 -- \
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
shoot "wait:800,Button1,wait:2500,StopButton,ok,shot:all:$out/copy-window-stopped.png,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120
shoot "wait:800,Button1,wait:2500,PauseButton,wait:1200,shot:all:$out/copy-window-paused.png,StopButton,ok,CloseButton,close" \
    FAULTSHIM_SLOW_MS=120
echo "Done. Look at each picture before committing it."
