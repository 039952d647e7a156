#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (or takes the one named)
# and checks what a user
# gets from it: its files, its dependencies, hardened and stripped programs,
# valid metadata, lintian without errors, and that the programs it holds run.
# Ends with a summary line in ctest's words, which scripts/test.sh counts.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

need_packages "checking the Debian package" "${deb_check_packages[@]}"

# A package given as the argument is checked as it is; otherwise one is built.
deb=${1:-}
[ -n "$deb" ] || deb=$("$top/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || fail "no package to check: ${deb:-scripts/package.sh made none}"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"
root="$work/root"

passed=0
failed=0
# check NAME COMMAND...: one named check; the command's output shows on failure.
check() {
    local name=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "ok - $name"
        passed=$((passed + 1))
    else
        echo "not ok - $name"
        sed 's/^/    /' "$work/out"
        failed=$((failed + 1))
    fi
}

has_files() {
    local file status=0
    for file in "$@"; do
        [ -f "$root/$file" ] || { echo "missing: /$file"; status=1; }
    done
    return $status
}
check "holds the programs, desktop entry, icon, metadata, manual pages, copyright, changelog" \
    has_files usr/bin/ferrydock usr/bin/ferrycopy \
    usr/share/applications/ferrydock.desktop \
    usr/share/icons/hicolor/scalable/apps/ferrydock.svg \
    usr/share/metainfo/io.github.ferrydock.ferrydock.metainfo.xml \
    usr/share/man/man1/ferrydock.1.gz usr/share/man/man1/ferrycopy.1.gz \
    usr/share/doc/ferrydock/copyright usr/share/doc/ferrydock/changelog.gz

depends_on() {
    local depends names wanted status=0
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//')
    for wanted in "$@"; do
        grep -qxF "$wanted" <<<"$names" || { echo "not among them: $wanted"; status=1; }
    done
    return $status
}
check "depends on the libraries it links and on Qt's platform plugins" \
    depends_on libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins

# Stripped: no symbol table. Hardened: position independent, relocations
# read-only and bound at start, stack protector and fortified calls in use.
hardened_and_stripped() {
    local program name sections header segments dynamic symbols status=0
    for program in "$root/usr/bin/ferrydock" "$root/usr/bin/ferrycopy"; do
        name=${program##*/}
        sections=$(readelf -W -S "$program")
        header=$(readelf -W -h "$program")
        segments=$(readelf -W -l "$program")
        dynamic=$(readelf -W -d "$program")
        symbols=$(readelf -W --dyn-syms "$program")
        grep -q '\.symtab' <<<"$sections" && { echo "$name: not stripped"; status=1; }
        grep -q 'Type:.*DYN' <<<"$header" || { echo "$name: not position independent"; status=1; }
        grep -q GNU_RELRO <<<"$segments" || { echo "$name: no RELRO"; status=1; }
        grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || { echo "$name: no BIND_NOW"; status=1; }
        grep -q ' __stack_chk_fail@' <<<"$symbols" || { echo "$name: no stack protector"; status=1; }
        grep -Eq ' __[a-z]+_chk@' <<<"$symbols" || { echo "$name: no fortified calls"; status=1; }
    done
    return $status
}
check "programs are stripped and hardened" hardened_and_stripped

check "AppStream metadata validates" \
    appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.ferrydock.ferrydock.metainfo.xml"
check "desktop entry validates" desktop-file-validate "$root/usr/share/applications/ferrydock.desktop"

# Errors fail; every tag is shown, so warnings are seen too.
lintian --info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
sed 's/^/    lintian: /' "$work/lintian"
lintian_has_no_errors() {
    cat "$work/lintian"
    ! grep -q '^E:' "$work/lintian"
}
check "lintian reports no errors" lintian_has_no_errors

manual_pages_render() {
    local page
    for page in ferrydock ferrycopy; do
        LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 |
            grep -q "^NAME" || { echo "$page(1) does not render"; return 1; }
    done
}
check "manual pages render" manual_pages_render

# The packaged copy tool copies a tree and says so with exit code 1.
packaged_ferrycopy_copies() {
    mkdir -p "$work/from/sub" "$work/to"
    echo one >"$work/from/a.txt"
    echo two >"$work/from/sub/b.txt"
    local rc=0
    "$root/usr/bin/ferrycopy" "$work/from" "$work/to" /E /R:0 /W:0 || rc=$?
    echo "exit code $rc"
    [ "$rc" -eq 1 ] && cmp "$work/from/sub/b.txt" "$work/to/sub/b.txt"
}
check "the packaged ferrycopy copies a tree" packaged_ferrycopy_copies

# The packaged program starts on an X display and keeps running until ended.
packaged_program_starts() {
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; return 1; }
    mkdir -p "$work/run"
    local rc=0
    (cd "$work/run" && DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb \
        timeout 5 "$root/usr/bin/ferrydock") || rc=$?
    echo "ferrydock ended with $rc after at most 5 s (124: still running)"
    [ "$rc" -eq 124 ]
}
check "the packaged ferrydock starts" packaged_program_starts

total=$((passed + failed))
echo
echo "$((total == 0 ? 0 : passed * 100 / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
