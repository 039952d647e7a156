#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build
# under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

need_packages cmake g++ make libgtest-dev qt6-base-dev libgl-dev xvfb xauth rsync \
    desktop-file-utils libglib2.0-bin

log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
failed=0
status=0

# run_suite NAME BUILD-DIR
run_suite() {
    echo "== $1"
    local rc=0
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$2" --output-on-failure -j"$jobs" 2>&1 | tee "$log" ||
        rc=1
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -z "$line" ]; then
        echo "$1: ctest ran no test" >&2
        status=1
        return
    fi
    local total bad
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$total" -gt 0 ] || status=1
    [ "$rc" -eq 0 ] && [ "$bad" -eq 0 ] || status=1
}

configure_and_build "$top/build"
run_suite "normal build" "$top/build"

configure_and_build "$top/build-sanitize" -DFERRYDOCK_SANITIZE=ON
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "sanitizer build" "$top/build-sanitize"

if [ -x "$top/scripts/test-windows.sh" ]; then
    echo "== Windows build under Wine"
    "$top/scripts/test-windows.sh" 2>&1 | tee "$log" || status=1
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$line" ]; then
        bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    else
        echo "Windows build: no test ran" >&2
        status=1
    fi
fi

echo
echo "Total: $passed passed, $failed failed"
exit $status
