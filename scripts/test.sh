#!/usr/bin/env bash
# Builds every configuration and runs every test: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the fuzz targets
# for a short time each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORSFX_SANITIZE=ON >/dev/null
ninja -C build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
