#!/usr/bin/env bash
# Builds the stub and mksfx, makes a self-extracting file from the example
# archive, and runs it in a fresh scratch folder: it shows its banner and the
# archive comment and extracts the example package (with its folders).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build vorsfx mksfx
work=$(mktemp -d)
build/mksfx examples/welcome.zip "$work/welcome.exe"
echo "made $work/welcome.exe; running it there with -directories:"
cd "$work"
set +e
./welcome.exe -directories </dev/null
code=$?
set -e
echo "exit code $code; extracted:"
find . -path ./welcome.exe -prune -o -type f -print | sort
