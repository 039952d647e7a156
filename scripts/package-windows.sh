#!/usr/bin/env bash
# Builds the Windows packages from the mingw-w64 build in build-win/:
#   build-win/package/Ferrydock-<version>.msi           per-user installer
#   build-win/package/Ferrydock-<version>-portable.zip  the program to unpack anywhere
# The installer needs no administrator rights: it puts the program in
# %LOCALAPPDATA%\Programs\Ferrydock and a Start-menu shortcut that starts it in
# %LOCALAPPDATA%\Ferrydock, where it keeps its settings and log.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "building the Windows packages" cmake make g++-mingw-w64-x86-64-posix wixl zip

build="$top/build-win"
# The test programs are left to scripts/test-windows.sh; an existing build
# keeps its own settings.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DFERRYDOCK_BUILD_TESTS=OFF >/dev/null ||
        fail "configuring $build failed"
fi
cmake --build "$build" -j"$jobs" --target Ferrydock_packages || fail "building the packages failed"
version=$(sed -nE 's/^project\(Ferrydock VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
for file in "$build/package/Ferrydock-$version.msi" "$build/package/Ferrydock-$version-portable.zip"; do
    [ -f "$file" ] || fail "the build made no $file"
    echo "$file"
done
