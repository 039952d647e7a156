#!/usr/bin/env bash
# Checks the formatting, builds everything with warnings as errors, and runs
# every test: the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, ferrycopy's suite under ThreadSanitizer, the
# Windows build under Wine, and the Debian package.
# A suite that runs no test fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

echo "Running every test: normal build, sanitizer builds, Windows build under Wine, Debian package."
echo "This takes about 15 to 20 minutes on two cores; a first run also installs what it needs."
# Everything at once, so one question (or one instruction) covers the run.
need_packages "building and testing Ferrydock" "${test_packages[@]}" "${windows_packages[@]}" \
    "${deb_packages[@]}" "${deb_check_packages[@]}"

log=$(mktemp)
# Tests that cannot run here (no /dev/fuse, no loop devices) write why into this file.
export FERRYDOCK_SKIPPED_NOTES
FERRYDOCK_SKIPPED_NOTES=$(mktemp)
trap 'rm -f "$log" "$FERRYDOCK_SKIPPED_NOTES"' EXIT
passed=0
failed=0
empty=()

# count_suite NAME RC: adds the counts from ctest's summary in $log. A suite
# with no summary, or with none run, is named in the last line.
count_suite() {
    local line total bad
    line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
    total=$(sed -nE 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/p' <<<"$line")
    bad=$(sed -nE 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/p' <<<"$line")
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "$1: no test ran" >&2
        empty+=("$1")
        return
    fi
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    # A suite that failed without a failed test (a crash, a build error) counts as one.
    [ "$2" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
}

# run_ctest NAME BUILD-DIR [ctest options...]
run_ctest() {
    echo "== $1"
    local rc=0
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$2" --output-on-failure --no-tests=error \
        -j"$jobs" "${@:3}" 2>&1 | tee "$log" || rc=1
    count_suite "$1" "$rc"
}

# The formatting counts as one test: it passes or fails as a whole.
echo "== formatting"
if "$top/scripts/check-format.sh"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

configure_and_build "$top/build" -DFERRYDOCK_BUILD_TESTS=ON -DFERRYDOCK_SANITIZE=OFF -DFERRYDOCK_WERROR=ON
run_ctest "normal build" "$top/build"

configure_and_build "$top/build-sanitize" -DFERRYDOCK_BUILD_TESTS=ON -DFERRYDOCK_SANITIZE=ON \
    -DFERRYDOCK_WERROR=ON
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "sanitizer build" "$top/build-sanitize"

# ferrycopy's threads (copies, listings read ahead, the count ahead, the
# progress channel) under ThreadSanitizer; a race fails the run.
configure_and_build "$top/build-tsan" -DFERRYDOCK_BUILD_TESTS=ON -DFERRYDOCK_BUILD_QT=OFF \
    -DFERRYDOCK_SANITIZE_THREAD=ON -DFERRYDOCK_WERROR=ON -- ferrycopy_tests ferrycopy fault_shim
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
    run_ctest "thread sanitizer build" "$top/build-tsan" -R '^ferrycopy_tests\.'

echo "== Windows build under Wine"
rc=0
"$top/scripts/test-windows.sh" 2>&1 | tee "$log" || rc=1
count_suite "Windows build" "$rc"

echo "== Debian package"
rc=0
"$top/tests/package/check_package.sh" 2>&1 | tee "$log" || rc=1
count_suite "Debian package" "$rc"

echo
# Skipped tests are named with their reason, never left out of the total silently.
skipped=""
if [ -s "$FERRYDOCK_SKIPPED_NOTES" ]; then
    skipped="; skipped: $(sort -u "$FERRYDOCK_SKIPPED_NOTES" | sed -e ':a' -e 'N' -e '$!ba' -e 's/\n/, /g')"
fi
if [ ${#empty[@]} -gt 0 ]; then
    names=$(printf '%s, ' "${empty[@]}")
    echo "Total: $passed passed, $failed failed; FAILED: no test ran in: ${names%, }$skipped"
    exit 1
fi
echo "Total: $passed passed, $failed failed$skipped"
[ "$failed" -eq 0 ]
