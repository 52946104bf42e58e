#!/bin/sh
# Builds everything and runs every test. Every stage runs, whatever became of
# the ones before it, and the stages that failed are named at the end.
set -u
cd "$(dirname "$0")"
jobs=$(nproc)
failed=""
# Warnings are errors here, under g++ and clang alike, the fuzz targets included.
export KESTRIN_WERROR=ON

# Runs one stage; a failure is noted and the next stage goes on.
stage() {
    name=$1
    shift
    echo "=== $name"
    if "$@"; then
        echo "=== $name: passed"
    else
        echo "=== $name: FAILED" >&2
        failed="$failed
  $name"
    fi
}

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKESTRIN_WERROR=ON &&
        cmake --build build -j "$jobs"
}

# The host suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the DOS suites run no code of this build, and the benchmarks measure under
# valgrind, which cannot run it).
sanitizer_build() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DKESTRIN_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_WERROR=ON &&
        cmake --build build-sanitize -j "$jobs"
}

# A report aborts the program that made it and is kept in a file, so that no
# test can pass over one.
sanitizer_tests() {
    reports=$(mktemp -d)
    passed=yes
    ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:verify_asan_link_order=0:log_path=$reports/asan" \
    UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
        ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^(dos|bios|bochs|bench)\.' ||
        passed=no
    if [ -n "$(ls "$reports")" ]; then
        cat "$reports"/*
        echo "sanitizer reports above" >&2
        passed=no
    fi
    rm -rf "$reports"
    [ "$passed" = yes ]
}

stage "build" build
stage "tests" ctest --test-dir build --output-on-failure -j "$jobs"
stage "sanitizer build" sanitizer_build
stage "sanitizer tests" sanitizer_tests
# Each fuzz target for a short time, after its committed regression inputs:
# the image input path against its reference model, the whole run with DOS's
# path rules and with the host's, the terminal key decoder against its model,
# the host's diskette service over the fake system calls against its own, and
# the drive rules against the rules as the design states them.
stage "fuzz image_input" fuzz/run_fuzz.sh image_input 30
stage "fuzz whole_run" fuzz/run_fuzz.sh whole_run 60
stage "fuzz whole_run_host" fuzz/run_fuzz.sh whole_run_host 30
stage "fuzz terminal_keys" fuzz/run_fuzz.sh terminal_keys 20
stage "fuzz diskette_layer" fuzz/run_fuzz.sh diskette_layer 60
stage "fuzz drive_rules" fuzz/run_fuzz.sh drive_rules 10

if [ -n "$failed" ]; then
    echo "test.sh: these stages failed:$failed" >&2
    exit 1
fi
echo "test.sh: every stage passed"
