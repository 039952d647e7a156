#!/usr/bin/env bash
# Builds Ferrydock and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages cmake g++ make qt6-base-dev libgl-dev libgtest-dev
configure_and_build "$top/build" -DFERRYDOCK_BUILD_TESTS=OFF
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] ||
    fail "no desktop to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"
exec "$top/build/bin/ferrydock" "$@"
