# Shared by the set-up scripts: installing what is missing from Debian's
# packages, and building.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# What each part of the work needs from Debian.
program_packages=(cmake g++ make qt6-base-dev)
# The window tests validate and launch the desktop entry; the windows, the copy window and the
# program run on X11 (Xvfb; for the program, with openbox as window manager, seen up with
# xprop) and on Wayland (a headless weston, given a keyboard by a module
# built against libweston, found through pkgconf), each on a display of their own; the
# accessibility test reads the windows through AT-SPI on a D-Bus session of its own, and the
# copy window's tests run a message bus of their own.
# ferrycopy's tests copy onto real exFAT, NTFS and FAT volumes, an sshfs share and an SMB share
# (a Samba server of their own, mounted by smbnetfs; smbclient sets Windows' attributes there).
# A FUSE file system of their own (libfuse3) cuts the power under a copy; setfacl (acl) gives
# the destination default ACLs.
# The windows are measured in the desktop's usual UI font, DejaVu Sans; without it a minimal
# system falls back to whatever font it has, and captions no longer fit their stored size.
test_packages=("${program_packages[@]}" clang-format libgtest-dev desktop-file-utils libglib2.0-bin qt6-qpa-plugins xvfb
    fonts-dejavu-core
    openbox x11-utils weston libweston-10-dev pkgconf qt6-wayland dbus dbus-daemon at-spi2-core python3-pyatspi
    acl fuse3 libfuse3-dev exfat-fuse exfatprogs ntfs-3g fusefat dosfstools sshfs openssh-client openssh-server mount
    samba smbnetfs smbclient)
# The Windows installer is built with wixl and checked with msitools; the portable zip with zip.
windows_packages=(cmake make g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine
    fonts-liberation xvfb wixl msitools zip unzip)
deb_packages=("${program_packages[@]}" build-essential debhelper dpkg-dev)
deb_check_packages=(lintian appstream desktop-file-utils man-db xvfb)

fail() {
    echo "ferrydock: $*" >&2
    exit 1
}

# Prints the named Debian packages that are not installed yet.
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done
}

# need_packages WHAT PACKAGE... installs each package that is missing, saying
# what for. Without root and without sudo it says what to run instead.
need_packages() {
    local what=$1
    shift
    local missing
    mapfile -t missing < <(missing_packages "$@" | sort -u)
    [ ${#missing[@]} -eq 0 ] && return 0
    command -v apt-get >/dev/null ||
        fail "missing Debian packages (${missing[*]}) and no apt-get to install them"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || fail "these Debian packages are missing: ${missing[*]}
Install them as root, then run this again:
    su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'"
        sudo=(sudo)
    fi
    echo "Installing ${#missing[@]} Debian packages for $what: ${missing[*]}"
    echo "(first run only; a few minutes, depending on the network)"
    local log
    log=$(mktemp)
    # apt-get in a minimal shell: no locale, no terminal, no questions.
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get update >"$log" 2>&1 ||
        ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
            apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
        tail -n 20 "$log" >&2
        rm -f "$log"
        fail "could not install: ${missing[*]}"
    fi
    rm -f "$log"
}

# configure_and_build DIR [cmake options...] [-- targets...]: everything, or
# only the targets named after "--".
configure_and_build() {
    local dir=$1
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    echo "Building in $dir ..."
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null ||
        fail "configuring $dir failed"
    cmake --build "$dir" -j"$jobs" "${targets[@]}" || fail "building $dir failed"
}
