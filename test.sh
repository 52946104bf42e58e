#!/bin/sh
# Builds everything and runs every test.
set -eu
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The host suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the DOS suite runs no code of this build). A report aborts the program that
# made it and is kept in a file, so that no test can pass over one.
reports=$(mktemp -d)
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=ON \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build build-sanitize -j "$(nproc)"
passed=yes
ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:verify_asan_link_order=0:log_path=$reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -E '^(dos|bios|bochs)\.' || passed=no
if [ -n "$(ls "$reports")" ]; then
    cat "$reports"/*
    echo "sanitizer reports above" >&2
    passed=no
fi
rm -rf "$reports"
[ "$passed" = yes ]

# Each fuzz target for a short time, after its committed regression inputs:
# the image input path against its reference model, the whole run, and the
# terminal key decoder against its model.
fuzz/run_fuzz.sh image_input 30
fuzz/run_fuzz.sh whole_run 60
fuzz/run_fuzz.sh terminal_keys 20
