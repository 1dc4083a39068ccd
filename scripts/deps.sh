#!/usr/bin/env bash
# Installs what building, testing and benchmarking need, when it is missing.
# Debian packages only.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
pkgs=(
  cmake ninja-build g++ clang  # the builds (clang also for the fuzz targets)
  libclang-rt-14-dev           # libFuzzer and the sanitizers for clang
  libgtest-dev zlib1g-dev      # the tests
  zip unzip p7zip-full python3 # archives the tests make and check
  libdeflate-dev               # bench/codec_bench
  libarchive-tools             # bsdtar, compared in bench/e2e.py
  strace                       # system calls counted in bench/e2e.py
)
for p in "${pkgs[@]}"; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
