#!/usr/bin/env bash
# Builds Ferrydock and starts it. The program runs in its own settings
# folder, where it keeps Ferrydock.ini and the copy tool's log.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

packages=("${program_packages[@]}")
# Qt reaches a Wayland desktop only through its Wayland plugin.
[ -z "${WAYLAND_DISPLAY:-}" ] || packages+=(qt6-wayland)
need_packages "building and starting Ferrydock" "${packages[@]}"

# Its own build folder, without the tests, so this never changes what
# scripts/test.sh builds and runs.
configure_and_build "$top/build-start" -DFERRYDOCK_BUILD_TESTS=OFF

[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] ||
    fail "built $top/build-start/bin/ferrydock, but there is no desktop to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"
[ -n "${XDG_CONFIG_HOME:-}${HOME:-}" ] || fail "neither XDG_CONFIG_HOME nor HOME is set: no folder for the settings"
folder="${XDG_CONFIG_HOME:-$HOME/.config}/Ferrydock"
mkdir -p "$folder" || fail "cannot create the settings folder $folder"
cd "$folder"
exec "$top/build-start/bin/ferrydock" "$@"
