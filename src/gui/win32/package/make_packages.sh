#!/usr/bin/env bash
# make_packages.sh EXE ICON LICENCE VERSION OUT
# Makes OUT/Ferrydock-VERSION.msi, a per-user installer, and
# OUT/Ferrydock-VERSION-portable.zip, the program to unpack anywhere, from the
# built program. Needs wixl (package wixl) and zip.
set -euo pipefail
[ $# -eq 5 ] || {
    echo "usage: $0 EXE ICON LICENCE VERSION OUT" >&2
    exit 2
}
exe=$1 icon=$2 licence=$3 version=$4
out=$(mkdir -p "$5" && cd "$5" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/Ferrydock"
cp "$exe" "$stage/Ferrydock/Ferrydock.exe"
cp "$licence" "$stage/Ferrydock/LICENSE.txt"
# Notepad on older Windows shows only CR LF line ends.
sed 's/$/\r/' "$here/ReadMe.txt" >"$stage/Ferrydock/ReadMe.txt"
cp "$icon" "$stage/Ferrydock/Ferrydock.ico"

msi="$out/Ferrydock-$version.msi"
zip="$out/Ferrydock-$version-portable.zip"
rm -f "$msi" "$zip"
# wixl takes the files the descriptor names from the folder it runs in.
(cd "$stage/Ferrydock" && wixl -a x64 -D Version="$version" -o "$msi" "$here/Ferrydock.wxs")
(cd "$stage" && zip -q -X "$zip" Ferrydock/Ferrydock.exe Ferrydock/LICENSE.txt Ferrydock/ReadMe.txt)
rm -rf "$stage"
