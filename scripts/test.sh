#!/usr/bin/env bash
# Builds every configuration we ship or check and runs every test, with
# warnings as errors: a normal build (g++), a Release build with clang (its
# tests with the program held to one thread, VORSFX_THREADS=1; the others
# run it as it starts by default, with worker threads), an AddressSanitizer +
# UndefinedBehaviorSanitizer build and a ThreadSanitizer build of the tests
# of code that runs in threads, then the fuzz targets for a short time each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
export VORSFX_WERROR=ON

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSFX_WERROR=ON >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs")

# What packagers and most users build; its tests run the program on one
# thread, as it runs with one processor.
cmake -S . -B build-clang-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORSFX_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-clang-release
(cd build-clang-release && VORSFX_THREADS=1 ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORSFX_SANITIZE=ON -DVORSFX_WERROR=ON \
  >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

# Threads under ThreadSanitizer: the codec's tests (two decoders and two key
# sets at work at once), the workers that decode ahead, and whole runs of
# the program with four workers (a race ends such a run with code 66, which
# the test sees). A deadlock ends under timeout rather than hanging CI.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORSFX_TSAN=ON \
  -DVORSFX_WERROR=ON >/dev/null
ninja -C build-tsan codec_tests extract_tests e2e_tests
export TSAN_OPTIONS=halt_on_error=1
timeout 600 build-tsan/tests/codec_tests
timeout 600 build-tsan/tests/extract_tests --gtest_filter='DecodeAhead*'
timeout 600 build-tsan/tests/e2e_tests --gtest_filter='Threads.*'
unset TSAN_OPTIONS

bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
