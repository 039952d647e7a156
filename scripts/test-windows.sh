#!/usr/bin/env bash
# Builds the Windows program (Ferrydock.exe) with mingw-w64 and runs the
# test suite under Wine: the core's suites, the Windows launcher's, the
# GUI driver against the real program on an Xvfb display, and the installer
# under Wine's msiexec. Extra arguments go
# to ctest (e.g. -R GuiTest). Fails plainly when Wine cannot run programs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "the Windows build and its tests under Wine" "${windows_packages[@]}"

build="$top/build-win"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DFERRYDOCK_WERROR=ON >/dev/null || fail "configuring $build failed"
cmake --build "$build" -j"$jobs" || fail "building $build failed"

# A Wine prefix of our own inside the build folder; no Mono or Gecko prompts,
# and no Linux menu entries for the shortcuts the installer's test makes.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Wine makes Unix file names from Windows ones in the locale's character set;
# only UTF-8 holds every name (a shell without a locale has ASCII alone).
export LC_ALL=C.UTF-8

xvfb_pid=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# A display of our own, so no other session's windows get in the way; Xvfb
# picks a free number and writes it once it takes connections.
display_file="$build/xvfb-display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.1
done
[ -s "$display_file" ] || fail "Xvfb did not start within 10 s"
display=$(cat "$display_file")
export DISPLAY=":$display"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX ..."
    timeout 300 wineboot -i >/dev/null 2>&1 || fail "Wine cannot create its prefix (wineboot -i failed)"
    wineserver -w
fi
# All windows on one Wine desktop: Wine then draws and activates the
# windows itself, as Windows does, without an X window manager.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 ||
    fail "Wine cannot start programs: 'wine reg' failed"
# Keep one Wine server for the whole run instead of one per test.
wineserver -w
wineserver -p

# Proof that Wine really runs our programs and passes exit codes back.
rc=0
FAKE_COPYTOOL_EXIT=7 timeout 120 wine "$build/bin/fake_copytool.exe" >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 7 ] || fail "Wine cannot run Windows programs here (test program ended with $rc, expected 7)"

ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
