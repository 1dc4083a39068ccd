#!/usr/bin/env bash
# Installs what building, testing and benchmarking need, when it is missing.
# Debian packages only.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
for p in cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev zlib1g-dev \
         libdeflate-dev libbenchmark-dev zip unzip p7zip-full libarchive-tools \
         python3 attr util-linux; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
