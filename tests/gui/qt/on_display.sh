#!/usr/bin/env bash
# on_display.sh x11|wayland [WIDTHxHEIGHT] [--seat MODULE] -- COMMAND...
#
# Runs COMMAND on a display server of its own: Xvfb for x11, a headless
# weston for wayland, each on a name chosen at run time, so suites running
# side by side never share a desktop. The server ends with the command.
# --seat loads MODULE (weston_seat.c) into weston, so its windows get a
# keyboard as on a desktop; Xvfb has one of its own. --window-manager runs
# openbox on Xvfb, so windows get the frames and title bars a desktop draws.
set -euo pipefail

platform=$1
shift
size=1280x800
modules=()
window_manager=no
while [ "$1" != "--" ]; do
    case "$1" in
        --window-manager)
            window_manager=yes
            shift
            ;;
        --seat)
            modules=(--modules="$2")
            shift 2
            ;;
        *)
            size=$1
            shift
            ;;
    esac
done
shift  # --

server=""
manager=""
runtime=""
cleanup() {
    for process in $manager $server; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    [ -z "$runtime" ] || rm -rf "$runtime"
}
trap cleanup EXIT

case "$platform" in
    x11)
        display_file=$(mktemp)
        Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
        server=$!
        for _ in $(seq 100); do
            [ -s "$display_file" ] && break
            sleep 0.1
        done
        display=$(cat "$display_file")
        rm -f "$display_file"
        [ -n "$display" ] || { echo "on_display: Xvfb did not start" >&2; exit 1; }
        export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
        unset WAYLAND_DISPLAY
        if [ "$window_manager" = yes ]; then
            openbox >/dev/null 2>&1 &
            manager=$!
            # Managing the screen once it names itself on the root window.
            for _ in $(seq 100); do
                xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
                sleep 0.1
            done
        fi
        ;;
    wayland)
        # weston wants a runtime folder that only its user can enter.
        runtime=$(mktemp -d)
        chmod 700 "$runtime"
        export XDG_RUNTIME_DIR=$runtime
        weston --backend=headless-backend.so --socket=ferrydock --idle-time=0 \
            --width="${size%x*}" --height="${size#*x}" "${modules[@]}" >"$runtime/weston.log" 2>&1 &
        server=$!
        for _ in $(seq 100); do
            [ -S "$runtime/ferrydock" ] && break
            sleep 0.1
        done
        [ -S "$runtime/ferrydock" ] || {
            echo "on_display: weston did not start" >&2
            cat "$runtime/weston.log" >&2
            exit 1
        }
        export WAYLAND_DISPLAY=ferrydock QT_QPA_PLATFORM=wayland
        unset DISPLAY
        ;;
    *)
        echo "on_display: unknown platform $platform" >&2
        exit 2
        ;;
esac

"$@"
