#!/usr/bin/env bash
# Checks that every C and C++ file of the project is formatted as the root
# .clang-format says. Names each file that drifts; `clang-format -i FILE`
# mends it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cd "$top"
mapfile -t files < <(find src tools tests -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
[ ${#files[@]} -gt 0 ] || fail "no C or C++ files found under $top"
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "Formatting: these files differ from .clang-format (clang-format -i mends them)" >&2
    exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format says"
