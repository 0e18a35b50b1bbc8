#!/usr/bin/env bash
# Builds the tool kit twice (plain with gcc, and with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the whole test
# suite in both builds.  Both builds treat warnings as errors.  A third build
# proves that the run command's configuration builds both programs on a
# machine without the test and benchmark packages.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh test
. scripts/run_options.sh

jobs=$(nproc)
# The three builds compile the same sources; ccache lets the later ones reuse
# what the first compiled.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
full=(-DOMBREL_TESTS=ON -DOMBREL_BENCH=ON -DOMBREL_KIT=ON -DOMBREL_WERROR=ON)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${full[@]}" >/dev/null
cmake --build build -j "$jobs"

echo "== the run command's build, without the test packages =="
cmake -S . -B build-run -G Ninja "${run_options[@]}" -DOMBREL_WERROR=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build build-run -j "$jobs" --target envprobe installer

# The sanitizer build uses clang, whose libFuzzer also gives every parser of
# outside input a short fuzzing run (the *_fuzz_smoke tests).
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=ON "${full[@]}" >/dev/null
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== tests (plain build) =="
ctest --test-dir build -j "$jobs" --output-on-failure || status=1
echo "== tests (address and undefined-behaviour sanitizers, fuzzing smoke runs) =="
ctest --test-dir build-asan -j "$jobs" --output-on-failure || status=1
exit $status
