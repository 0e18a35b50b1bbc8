#!/usr/bin/env bash
# Builds the tool kit twice (plain with gcc, and with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole test
# suite in both builds.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh test

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

# The sanitizer build uses clang, whose libFuzzer also gives every parser of
# outside input a short fuzzing run (the *_fuzz_smoke tests).
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== tests (plain build) =="
ctest --test-dir build -j "$jobs" --output-on-failure || status=1
echo "== tests (address and undefined-behaviour sanitizers, fuzzing smoke runs) =="
ctest --test-dir build-asan -j "$jobs" --output-on-failure || status=1
exit $status
