#!/usr/bin/env bash
# check_portable_zip.sh ZIP EXE: the portable zip holds one folder with the
# program as built, its licence and a read-me, and nothing else.
set -euo pipefail
zip=$1 exe=$2
expected=$'Ferrydock/Ferrydock.exe\nFerrydock/LICENSE.txt\nFerrydock/ReadMe.txt'
listed=$(unzip -Z1 "$zip" | sort)
[ "$listed" = "$expected" ] || {
    echo "the zip holds:"$'\n'"$listed"$'\n'"expected:"$'\n'"$expected" >&2
    exit 1
}
cmp <(unzip -p "$zip" Ferrydock/Ferrydock.exe) "$exe" || {
    echo "the zip's Ferrydock.exe is not the program as built" >&2
    exit 1
}
unzip -p "$zip" Ferrydock/LICENSE.txt | grep -q "MIT License" || {
    echo "the zip's LICENSE.txt is not the licence" >&2
    exit 1
}
unzip -p "$zip" Ferrydock/ReadMe.txt | grep -q "Ferrydock.exe" || {
    echo "the zip's read-me says nothing of the program" >&2
    exit 1
}
echo "portable zip: as it should be"
