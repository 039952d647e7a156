#!/usr/bin/env bash
# Builds the Debian package build-deb/ferrydock_<version>_<arch>.deb: both
# programs, the desktop entry, the icon, the AppStream metadata and the manual
# pages, built with Debian's hardening flags and stripped. Install it with
#   apt install ./build-deb/ferrydock_*.deb
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages "building the Debian package" "${deb_packages[@]}"

out="$top/build-deb"
version=$(sed -nE 's/^project\(Ferrydock VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
logged=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
[ "$version" = "$logged" ] ||
    fail "the program's version ($version) differs from debian/changelog's ($logged)"

# The build runs on a copy of the sources, so nothing it leaves behind lands
# in the working tree; only files git knows or would add are taken.
rm -rf "$out"
mkdir -p "$out/source"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$top" ls-files -z --cached --others --exclude-standard |
        (cd "$top" && xargs -0 cp --parents -t "$out/source" 2>/dev/null) || true
else
    tar -C "$top" --exclude='./build*' -cf - . | tar -C "$out/source" -xf -
fi
[ -f "$out/source/debian/rules" ] || fail "could not copy the sources into $out/source"

echo "Building the Debian package in $out (a few minutes) ..."
(cd "$out/source" &&
    DEB_BUILD_OPTIONS="parallel=$jobs noautodbgsym" dpkg-buildpackage -b -us -uc) \
    >"$out/build.log" 2>&1 || {
    tail -n 40 "$out/build.log" >&2
    fail "building the package failed (whole output in $out/build.log)"
}
deb="$out/ferrydock_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "the build made no $deb"
echo "$deb"
