#!/usr/bin/env bash
# Builds everything and runs every test suite. Ends with "N passed, N failed" over all suites
# and exits non-zero when anything failed.
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
results="$build/test-results"

"$repo/tools/install-deps.sh" || { echo "dependency installation failed"; echo "0 passed, 1 failed"; exit 1; }
"$repo/tools/build.sh" || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

rm -rf "$results"
mkdir -p "$results"

total_passed=0
total_failed=0

# Adds a suite's counts; a suite that could not report counts as one failure.
record() {
    local suite="$1" passed="$2" failed="$3"
    echo "-- $suite: $passed passed, $failed failed"
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
}

# GoogleTest binaries report through their XML output.
run_gtest() {
    local suite="$1"; shift
    local xml="$results/$suite.xml"
    echo "== $suite"
    # A hang (an instance waiting for a borrow that never ends) must fail, not stall CI.
    timeout --kill-after=10 900 "$@" --gtest_output="xml:$xml" --gtest_brief=1
    local status=$?
    if [ ! -f "$xml" ]; then
        record "$suite" 0 1
        return
    fi
    local tests failures errors disabled
    tests=$(grep -m1 -o '<testsuites [^>]*' "$xml" | grep -o ' tests="[0-9]*"' | grep -o '[0-9]*')
    failures=$(grep -m1 -o '<testsuites [^>]*' "$xml" | grep -o ' failures="[0-9]*"' | grep -o '[0-9]*')
    errors=$(grep -m1 -o '<testsuites [^>]*' "$xml" | grep -o ' errors="[0-9]*"' | grep -o '[0-9]*')
    disabled=$(grep -m1 -o '<testsuites [^>]*' "$xml" | grep -o ' disabled="[0-9]*"' | grep -o '[0-9]*')
    local skipped
    skipped=$(grep -c '<skipped' "$xml")
    local failed=$((failures + errors))
    local passed=$((tests - disabled - skipped - failed))
    [ "$skipped" -gt 0 ] && echo "   ($skipped skipped)"
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1 # crashed or exited badly after its tests
    fi
    record "$suite" "$passed" "$failed"
}

# The command-line host on the built bundle, as the README's demo uses it.
run_cli_checks() {
    echo "== host tool"
    local host="$build/vornel-host" work="$results/cli" passed=0 failed=0
    mkdir -p "$work"
    check() {
        local name="$1" pattern="$2"; shift 2
        local out
        if out=$("$@" 2>&1) && grep -qE "$pattern" <<<"$out"; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAILED: $name"; echo "$out" | tail -20
        fi
    }
    check "info names the plug-in" "name: +Vornel EQ" "$host" info
    check "render writes a WAV" "wrote: " "$host" render --signal impulse --seconds 0.1 --out "$work/impulse.wav"
    check "state saves" "saved [0-9]+ bytes" "$host" state --save "$work/state.bin" --set master_out=-3
    check "state loads what was saved" "Master Output +-3.00" "$host" state --load "$work/state.bin"
    check "unknown parameters are refused" "unknown parameter" bash -c "! '$host' render --signal sine --seconds 0.1 --set no_such_param=1"
    record "host tool" "$passed" "$failed"
}

run_gtest "native" "$build/vorneleq_tests"
run_cli_checks

# The same tests under ThreadSanitizer: any data race between the audio, automation and
# registry threads fails the suite.
echo "== building the ThreadSanitizer tree"
if "$repo/tools/build.sh" --tree build-tsan -DVORNELEQ_SANITIZE=thread -DVORNELEQ_BUILD_BENCH=OFF -- vorneleq_tests; then
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
        run_gtest "native under ThreadSanitizer" "$repo/build-tsan/vorneleq_tests"
else
    record "native under ThreadSanitizer" 0 1
fi

echo
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
