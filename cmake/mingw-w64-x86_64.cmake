# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
# Everything is linked statically, so Ferrydock.exe needs no DLL beside it.
# Test executables run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests run under Wine. WINEDEBUG and WINEPREFIX come from the caller
# (scripts/test-windows.sh sets both).
find_program(FERRYDOCK_WINE NAMES wine wine64 wine-stable)
if(FERRYDOCK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${FERRYDOCK_WINE})
endif()
