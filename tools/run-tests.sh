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

# The page's vitest suites report through JUnit XML. The build above already installed the
# page's packages and built the page into build/page/, the exact file the plug-in embeds.
run_vitest() {
    local suite="$1" xml="$2"; shift 2
    echo "== $suite"
    (cd "$repo/web" && timeout --kill-after=10 600 node_modules/.bin/vitest run "$@" \
        --reporter=default --reporter=junit --outputFile.junit="$xml")
    local status=$?
    if [ ! -f "$xml" ]; then
        record "$suite" 0 1
        return
    fi
    local root tests failures errors skipped
    root=$(grep -m1 -o '<testsuites [^>]*' "$xml")
    tests=$(grep -o ' tests="[0-9]*"' <<<"$root" | grep -o '[0-9]*')
    failures=$(grep -o ' failures="[0-9]*"' <<<"$root" | grep -o '[0-9]*')
    errors=$(grep -o ' errors="[0-9]*"' <<<"$root" | grep -o '[0-9]*')
    skipped=$(grep -c '<skipped' "$xml")
    local failed=$((${failures:-0} + ${errors:-0}))
    local passed=$((${tests:-0} - skipped - failed))
    [ "$skipped" -gt 0 ] && echo "   ($skipped skipped)"
    if [ -z "$tests" ] || { [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; }; then
        failed=$((failed + 1)) # unreadable report, or vitest failed outside any test
    fi
    record "$suite" "$passed" "$failed"
}

# The LV2 bundle's Turtle files against the schemas LV2 ships (lv2-dev): lv2_validate
# prints every error and warning it finds and ends with their count; a clean bundle has none.
run_lv2_validate() {
    echo "== lv2_validate"
    local bundle="$build/VornelEQ_artefacts/Release/LV2/Vornel EQ.lv2"
    local ttl out
    ttl=$(cd "$bundle" 2>/dev/null && ls -- *.ttl 2>/dev/null)
    if [ -z "$ttl" ]; then
        echo "no Turtle files in $bundle"
        record "lv2_validate" 0 1
        return
    fi
    # lv2_validate passes its arguments on unquoted: run it inside the bundle, whose own name
    # has a space, on the files' bare names, which have none.
    # shellcheck disable=SC2086
    if out=$(cd "$bundle" && lv2_validate $ttl 2>&1) && grep -q "^Found 0 errors" <<<"$out" \
            && ! grep -qE "^(error|warning):" <<<"$out"; then
        record "lv2_validate" 1 0
    else
        echo "$out" | tail -40
        record "lv2_validate" 0 1
    fi
}

run_gtest "native" "$build/vorneleq_tests"
run_lv2_validate

# The editor in a real X server with WebKitGTK: the web view and its helper process, our
# editor in-process, and the built VST3's editor opened by a host. Screenshots for review
# are kept in build/test-results/editor. The screen takes the largest editor (2310 x 1350) with
# its window.
VORNELEQ_TEST_ARTEFACTS="$results/editor" \
    run_gtest "editor (Xvfb, WebKitGTK)" xvfb-run -a -s "-screen 0 2560x1440x24" "$build/vorneleq_editor_tests"
# The native analyser overlay exists only in a tree configured with its experiment switched on.
# That tree builds nothing but its on-screen tests (the library comes from ccache): the overlay
# in our editor over the real page, with audio playing, and resting while the editor sleeps.
echo "== building the native analyser overlay tree"
if "$repo/tools/build.sh" --tree build-overlay -DVORNELEQ_NATIVE_ANALYZER_EXPERIMENT=ON -DVORNELEQ_BUILD_BENCH=OFF \
        -- vorneleq_overlay_tests; then
    VORNELEQ_TEST_ARTEFACTS="$results/overlay" \
        run_gtest "native overlay (experiment on, Xvfb)" xvfb-run -a -s "-screen 0 2560x1440x24" "$repo/build-overlay/vorneleq_overlay_tests"
else
    record "native overlay (experiment on)" 0 1
fi
# The built VST3 and LV2 in Ardour 7's own GUI (Debian's package) on a screen of their own,
# openbox started by the tests: editors opened from the mixer strip, closed and opened again,
# Ardour quit with an editor open. Screenshots go to build/test-results/ardour.
VORNELEQ_TEST_ARTEFACTS="$results/ardour" \
    run_gtest "Ardour (Xvfb, openbox)" xvfb-run -a -s "-screen 0 1920x1200x24" "$build/vorneleq_ardour_tests"
# The page's response model is also held against the processor's own curve through the
# vorneleq-native-curve tool the build above made.
VORNEL_NATIVE_CURVE="$build/vorneleq-native-curve" run_vitest "page (vitest)" "$results/page.xml"
VORNEL_PAGE="$build/page/index.html" \
    run_vitest "browser (Chromium)" "$results/browser.xml" --config vitest.browser.config.ts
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

# The clang tree with AddressSanitizer and UBSan builds the libFuzzer targets and the tests
# where instances are created, borrowed and destroyed across threads (plus the bus's codec,
# registrations and manifest): there, a borrowed instance freed too early is a use after
# free. All share the tree's one sanitized library.
build_sanitized_tree() {
    "$repo/tools/build.sh" --tree build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVORNELEQ_FUZZ=ON -DVORNELEQ_SANITIZE=address,undefined -DVORNELEQ_BUILD_TESTS=OFF -DVORNELEQ_BUILD_BENCH=OFF \
        -- "$@"
}

echo "== building the instance network tests under AddressSanitizer"
if build_sanitized_tree vorneleq_sanitized_tests; then
    ASAN_OPTIONS="halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
        run_gtest "instance network under AddressSanitizer" "$repo/build-fuzz/vorneleq_sanitized_tests"
else
    record "instance network under AddressSanitizer" 0 1
fi

# libFuzzer targets: no crash, no hang, no sanitizer report. The state fuzzer feeds damaged
# and foreign project states (a rejected blob must change nothing); the frame fuzzer feeds
# the instance bus's reader what a hostile socket could send; the bridge fuzzer feeds the
# page's messages and script results as the web helper relays them; the slots fuzzer feeds
# A/B state JSON through a project restore and from the page. Each runs for its full time
# (VORNELEQ_FUZZ_SECONDS, 60 s) from a fixed seed; VORNELEQ_FUZZ_RUNS, when set, caps the runs.
run_fuzzer() {
    local suite="$1" target="$2" corpus="$3"
    local seconds="${VORNELEQ_FUZZ_SECONDS:-60}"
    local runs=()
    [ -n "${VORNELEQ_FUZZ_RUNS:-}" ] && runs=(-runs="$VORNELEQ_FUZZ_RUNS")
    echo "== $suite (${seconds} s)"
    local work="$results/fuzz-$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    if (cd "$work" && timeout --kill-after=30 $((seconds + 120)) "$repo/build-fuzz/$target" \
            -seed=20261212 "${runs[@]}" -max_total_time="$seconds" \
            -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$work/artifacts/" corpus "$corpus" > "$work/log.txt" 2>&1); then
        grep -E "^stat::number_of_executed_units|^Done" "$work/log.txt" | head -2
        record "$suite" 1 0
    else
        tail -40 "$work/log.txt"
        echo "crash inputs: $work/artifacts"
        record "$suite" 0 1
    fi
}
if build_sanitized_tree vorneleq_state_fuzzer vorneleq_frame_fuzzer vorneleq_bridge_fuzzer vorneleq_slots_fuzzer; then
    run_fuzzer "state restore fuzzing" vorneleq_state_fuzzer "$repo/tests/fuzz/corpus"
    run_fuzzer "bus frame fuzzing" vorneleq_frame_fuzzer "$repo/tests/fuzz/frame-corpus"
    run_fuzzer "page bridge fuzzing" vorneleq_bridge_fuzzer "$repo/tests/fuzz/bridge-corpus"
    run_fuzzer "A/B state fuzzing" vorneleq_slots_fuzzer "$repo/tests/fuzz/slots-corpus"
else
    record "fuzzing" 0 1
fi

echo
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
