#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a time box
# (seconds, default 60), starting from its committed seed corpus.
# VORSFX_WERROR=ON in the environment makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
[ -f fuzz/CMakeLists.txt ] || { echo "no fuzz targets"; exit 0; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORSFX_FUZZ=ON -DVORSFX_TESTS=OFF -DVORSFX_WERROR="${VORSFX_WERROR:-OFF}" >/dev/null
ninja -C build-fuzz fuzz_targets
for t in build-fuzz/fuzz/*_fuzz; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  work=$(mktemp -d)
  cp -r "fuzz/corpus/${name%_fuzz}/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${secs}s"
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ "$work" \
    2>&1 | tail -n 12
  rm -rf "$work"
done
