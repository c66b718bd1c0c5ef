#!/usr/bin/env bash
# Builds the runtime and runs every test, stage by stage: that no source includes a folder above its
# own, the unit and threaded tests, the example programs built against the installed runtime
# (tools/check_example.sh), the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, a short bounded run of each
# libFuzzer harness (clang, with both sanitizers), and the window tests under a private Xvfb.
# Installs the missing Debian packages first. The builds show only what the compiler says; each
# test run shows its failures and counts and keeps its whole output in its folder's ctest.log.
# A failed stage does not stop the others; a summary closes the run, one line a stage and PASS or
# FAIL, and the exit status is 0 only when every stage passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "Building and testing the runtime" "${lumo_run_packages[@]}" "${lumo_test_packages[@]}"
unset DISPLAY  # the window tests get a private X server; no other test has a display

jobs=$(nproc)
summary=()
failed=()
found=""  # what the stage that just ran found, for its summary line
declare -A built  # the build folders built in this run

# Runs one stage: a function that sets found and fails when the stage fails.
stage() {  # name, function, its arguments...
    local name=$1 status=0
    shift
    echo "== $name"
    found=""
    "$@" || status=$?
    [ "$status" -eq 0 ] || { failed+=("$name"); found="FAILED: $found"; }
    summary_line "$name" "$found"
}
summary_line() {  # stage, what it found
    summary+=("$(printf '%-17s %s' "$1:" "$2")")
}
# A stage on the plain build, which is not run when that build failed.
stage_on_build() {  # name, function, its arguments...
    if [ -n "${built[build]:-}" ]; then
        stage "$@"
    else
        summary_line "$1" "not run: the build failed"
    fi
}

build() {  # folder, sanitizers, further cmake arguments...
    local dir=$1 sanitize=$2
    shift 2
    echo "building $dir"
    cmake -S . -B "$dir" -G Ninja -DLUMO_SANITIZE="$sanitize" -DLUMO_TESTS=ON "$@" >/dev/null &&
        ninja --quiet -C "$dir" || { found="the build of $dir failed"; return 1; }
    built[$dir]=1
}

# Runs ctest with the output on the screen less the starts and passes of single tests, and sets
# found to its counts.
run_tests() {  # folder, ctest arguments...
    local dir=$1 status=0 counts skipped
    shift
    (cd "$dir" && LUMO_MSGBOX=auto ctest --output-on-failure "$@") 2>&1 | tee "$dir/ctest.log" |
        grep -Ev '^ +Start +[0-9]+: | Passed +[0-9.]+ sec$' || status=$?
    # ctest ends with "100% tests passed, 0 tests failed out of 851", where a skipped test passed,
    # and lists the skipped tests.
    counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$dir/ctest.log")
    [ -n "$counts" ] || { found="no test ran ($dir/ctest.log)"; return 1; }
    local failures=${counts% *} total=${counts#* }
    skipped=$(grep -c "(Skipped)$" "$dir/ctest.log" || true)
    found="$((total - failures - skipped)) passed, $failures failed, $skipped skipped"
    [ "$status" -eq 0 ] && [ "$total" -gt 0 ] || { found+=" ($dir/ctest.log)"; return 1; }
}

build_and_test() {  # folder, sanitizers, ctest arguments...
    build "$1" "$2" && run_tests "$1" -j "$jobs" "${@:3}"
}

check_layers() {
    tools/check_layers.sh || { found="an include points up"; return 1; }
    found="no include points up"
}

check_examples() {
    tools/check_example.sh build || { found="an example differs or did not build"; return 1; }
    found="each example built both ways against the installed runtime, same output"
}

# 30 s per harness, all harnesses at once, each from the corpus kept in the build folder; a finding
# fails the stage and shows that harness's log, and the input that found it stays beside the log.
fuzz() {
    CXX=clang++ build build-fuzz "address,undefined" -DLUMO_FUZZ=ON -DLUMO_TESTS=OFF || return 1
    local harness name dict names=() pids=() faults=() i
    for harness in build-fuzz/fuzz/fuzz_*; do
        name=${harness##*/fuzz_}
        mkdir -p "build-fuzz/corpus/$name"
        dict=()
        [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
        "$harness" "${dict[@]}" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="build-fuzz/$name-" "build-fuzz/corpus/$name" \
            >"build-fuzz/$name.log" 2>&1 &
        names+=("$name")
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            echo "fuzz ${names[$i]}: $(grep -E '^Done ' "build-fuzz/${names[$i]}.log")"
        else
            cat "build-fuzz/${names[$i]}.log"
            faults+=("${names[$i]}")
        fi
    done
    found="${#names[@]} harnesses, 30 s each: ${faults[*]:-none} found a fault"
    [ ${#faults[@]} -eq 0 ] || found+=" (its log: build-fuzz/NAME.log)"
    [ ${#names[@]} -gt 0 ] && [ ${#faults[@]} -eq 0 ]
}

window_tests() {
    start_xvfb || { found="Xvfb did not start"; return 1; }
    run_tests build -L window
}

stage "layers" check_layers
stage "unit tests" build_and_test build "" -LE window
stage_on_build "examples" check_examples
stage "asan+ubsan" build_and_test build-asan "address,undefined" -LE window
# The runtime's threads: suites named ...Threaded, with the real threads.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    stage "tsan threaded" build_and_test build-tsan "thread" -R Threaded -LE window
stage "fuzzers" fuzz
stage_on_build "window tests" window_tests

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -eq 0 ]; then
    echo "PASS: every stage passed"
else
    printf -v list '%s, ' "${failed[@]}"
    echo "FAIL: ${list%, }"
    exit 1
fi
