#!/usr/bin/env bash
# Benchmarks, in one run: builds an optimised build in build-bench, makes a
# corpus from data found on this machine (cached in build-bench/corpus), and
# prints the codec figures and the end-to-end tables of bench/e2e.py. Installs
# nothing itself beyond scripts/deps.sh.
#   bash bench/run.sh            corpus of 32 MB per kind
#   BENCH_MB=8 bash bench/run.sh smaller corpus
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh
mb=${BENCH_MB:-32}
build=$root/build-bench
corpus=$build/corpus-$mb

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORSFX_BENCH=ON -DVORSFX_TESTS=OFF >/dev/null
ninja -C "$build" codec_bench vorsfx mksfx >/dev/null

# ---- Corpus: four kinds of data, $mb MB each ----
make_kind() {  # name, command printing the data
  local name=$1; shift
  [ -s "$corpus/$name.raw" ] && return
  "$@" 2>/dev/null | head -c $((mb * 1024 * 1024)) > "$corpus/$name.raw" || true
}
text_data() {
  for i in 1 2 3 4 5 6 7 8; do cat /usr/share/common-licenses/* 2>/dev/null; done
  find /usr/share/man -name '*.gz' -print0 2>/dev/null | sort -z | xargs -0 zcat -f
  find /usr/share/doc -type f -name 'copyright' -print0 | sort -z | xargs -0 cat
}
source_data() { find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat; }
binary_data() { find /usr/bin /usr/lib -maxdepth 2 -type f -size +20k -print0 | sort -z | xargs -0 cat; }
random_data() { head -c $((mb * 1024 * 1024)) /dev/urandom; }

mkdir -p "$corpus"
make_kind text text_data
make_kind source source_data
make_kind binary binary_data
make_kind random random_data

# Raw Deflate at zlib level 9; raw Deflate64 from 7-Zip, cut out of its ZIP
# with the offsets Python's zipfile reports.
for k in text source binary random; do
  raw=$corpus/$k.raw
  [ -s "$corpus/$k.deflate" ] || python3 -c '
import sys, zlib
c = zlib.compressobj(9, zlib.DEFLATED, -15)
d = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(c.compress(d) + c.flush())' "$raw" "$corpus/$k.deflate"
  if [ ! -e "$corpus/$k.deflate64" ]; then
    rm -f "$corpus/$k.zip"
    (cd "$corpus" && 7z a -tzip -mm=Deflate64 -mx=7 "$k.zip" "$k.raw" >/dev/null)
    python3 -c '
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1])
i = z.infolist()[0]
if i.compress_type != 9:  # 7-Zip stores data it cannot shrink
    open(sys.argv[2], "wb").close()
    sys.exit(0)
f = open(sys.argv[1], "rb")
f.seek(i.header_offset)
h = f.read(30)
n, e = struct.unpack("<HH", h[26:30])
f.seek(i.header_offset + 30 + n + e)
open(sys.argv[2], "wb").write(f.read(i.compress_size))' "$corpus/$k.zip" "$corpus/$k.deflate64"
    rm -f "$corpus/$k.zip"
  fi
done

# ---- Codec: Inflate and CRC-32 ----
echo "== codec =="
args=()
for k in text source binary random; do
  args+=("$k" "$corpus/$k.raw" "$corpus/$k.deflate" "$corpus/$k.deflate64")
done
"$build/bench/codec_bench" "${args[@]}"

# ---- End to end: whole archives against unzip, 7z and bsdtar ----
echo
ninja -C "$build" mksfx >/dev/null
python3 bench/e2e.py "$build" "$corpus" "${BENCH_RUNS:-3}"
