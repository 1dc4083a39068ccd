// bench/codec_bench.cc: decoding speed per data kind, in uncompressed MB/s.
//   codec_bench KIND ORIGINAL DEFLATE DEFLATE64 [KIND ORIGINAL DEFLATE DEFLATE64 ...]
// DEFLATE is a raw Deflate stream (zlib level 9), DEFLATE64 a raw Deflate64
// stream (7-Zip). This Inflate runs as the extractor drives it: input handed
// over in 61440-byte pieces, output taken a 64 KB window at a time and copied
// to the destination buffer. zlib and libdeflate decode whole buffers.
// Each figure is the best of several runs; every output is checked.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_impl.h"
#include "codec/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened ends the program with exit code 2. Otherwise the file is read in 64
// KB pieces and appended until fread returns 0, so an empty file gives an empty vector.
Bytes ReadFile(const char* path) {
    Bytes b;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// Uses steady_clock, so a change to the system clock during a run cannot distort the measured
// interval.
double Seconds(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best wall time of each function, the functions run in turn round after
// round (at least 15 rounds, about 8 s in all) so that a slow spell of the
// machine hits them all alike.
std::vector<double> BestSeconds(const std::vector<std::function<void()>>& fns) {
    // Starting at 1e30 means the first timing of each function always replaces it.
    std::vector<double> best(fns.size(), 1e30);
    double total = 0;
    // There are always at least 15 rounds. After that, rounds go on while the summed time is under
    // 8 s, up to 200. For example, a round of 0.1 s stops after 80 rounds (about 8 s), while a
    // round of 1 s stops after 15 rounds (15 s).
    for (int round = 0; round < 15 || (total < 8.0 && round < 200); ++round) {
        for (size_t i = 0; i < fns.size(); ++i) {
            double s = Seconds(fns[i]);
            best[i] = std::min(best[i], s);
            total += s;
        }
    }
    return best;
}
// Times one function by wrapping it in a one-element list.
double BestSeconds(const std::function<void()>& fn) { return BestSeconds(std::vector<std::function<void()>>{fn})[0]; }

// A read cursor over the compressed input (in, at) and a write cursor into a fixed destination
// buffer (out, outAt, outCap).
struct Stream {
    const Bytes* in;
    size_t at;
    uint8_t* out;
    size_t outAt;
    size_t outCap;
};

// Hands over no more than what is left. For a 100000-byte input read in 61440-byte requests, the
// calls return 61440, then 38560, then 0.
uint32_t StreamRead(void* c, uint8_t* buffer, uint32_t count) {
    Stream* s = static_cast<Stream*>(c);
    size_t n = std::min<size_t>(count, s->in->size() - s->at);
    std::memcpy(buffer, s->in->data() + s->at, n);
    s->at += n;
    return static_cast<uint32_t>(n);
}

// Copies only what still fits, so outAt never passes outCap and nothing is written past the end of
// out.
void StreamWrite(void* c, const uint8_t* buffer, uint32_t count) {
    Stream* s = static_cast<Stream*>(c);
    size_t n = std::min<size_t>(count, s->outCap - s->outAt);
    std::memcpy(s->out + s->outAt, buffer, n);
    s->outAt += n;
}

// Built once in main and reused by every OursInflate call, so buffer allocation is never part of a
// timed run. The window has kInflateWindowSlack bytes beyond the window size.
struct Buffers {
    Bytes input = Bytes(kInflateInputSize);
    Bytes window = Bytes(kInflateWindowSize + kInflateWindowSlack);
    Inflater inflater;
};

// Each call starts a fresh Stream at offset 0 and rebinds the decoder to it with Setup before
// Inflate. method8 is true for Deflate and false for Deflate64. A nonzero result gives 0;
// otherwise the bytes written are returned, which Check compares with the original's size.
size_t OursInflate(const Bytes& in, Bytes& out, bool method8, Buffers& b) {
    Stream s{&in, 0, out.data(), 0, out.size()};
    InflateIo io{};
    io.input = b.input.data();
    io.inputCapacity = static_cast<uint32_t>(b.input.size());
    io.window = b.window.data();
    io.read = StreamRead;
    io.write = StreamWrite;
    io.context = &s;
    io.windowCapacity = static_cast<uint32_t>(b.window.size());
    b.inflater.Setup(io);
    if (b.inflater.Inflate(method8) != 0) return 0;
    return s.outAt;
}

// A windowBits value of -15 selects a raw Deflate stream with no zlib header. Because the whole
// output buffer is offered, one Z_FINISH call must reach Z_STREAM_END; any other return code gives
// 0.
size_t ZlibInflate(const Bytes& in, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t n = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END ? n : 0;
}

size_t LibdeflateInflate(libdeflate_decompressor* d, const Bytes& in, Bytes& out) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return n;
}

// Uses decimal megabytes. For example, 50000000 bytes in 0.1 s gives 500.
double MBps(size_t bytes, double s) { return static_cast<double>(bytes) / s / 1e6; }

// On a mismatch, scans for the first differing byte within both lengths, reports it, and exits
// with code 1.
void Check(const char* who, const Bytes& want, const Bytes& got, size_t n) {
    if (n != want.size() || std::memcmp(want.data(), got.data(), n) != 0) {
        size_t at = 0;
        while (at < n && at < want.size() && want[at] == got[at]) ++at;
        std::fprintf(stderr, "%s: wrong output (%zu of %zu bytes, first difference at %zu)\n", who,
                     n, want.size(), at);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Needs one or more groups of four arguments after the program name, so argc is 5, 9, 13 and
    // so on.
    if (argc < 5 || (argc - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: codec_bench KIND ORIGINAL DEFLATE DEFLATE64 ...\n");
        return 2;
    }
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    Buffers buffers;
    std::printf("Inflate, uncompressed MB/s (best of several runs)\n");
    std::printf("%-8s %7s %8s | %9s %9s %9s %9s | %11s\n", "kind", "MB", "ratio", "ours", "zlib",
                "libdefl", "ours/ld", "ours D64");
    // Keeps the largest original seen; the CRC timings below run over it.
    Bytes crcData;
    for (int a = 1; a + 3 < argc; a += 4) {
        const char* kind = argv[a];
        const Bytes original = ReadFile(argv[a + 1]);
        const Bytes deflate = ReadFile(argv[a + 2]);
        const Bytes deflate64 = ReadFile(argv[a + 3]);
        if (crcData.size() < original.size()) crcData = original;
        Bytes out(original.size());
        size_t n = 0;
        OursInflate(deflate, out, true, buffers);  // warm up, then check each once
        n = OursInflate(deflate, out, true, buffers);
        Check("ours", original, out, n);
        n = ZlibInflate(deflate, out);
        Check("zlib", original, out, n);
        n = LibdeflateInflate(ld, deflate, out);
        Check("libdeflate", original, out, n);
        // The order of these runs fixes the indexes of t below: 0 is ours, 1 is zlib, 2 is
        // libdeflate, and 3 is Deflate64 when present.
        std::vector<std::function<void()>> runs = {
            [&] { OursInflate(deflate, out, true, buffers); },
            [&] { ZlibInflate(deflate, out); },
            [&] { LibdeflateInflate(ld, deflate, out); },
        };
        if (!deflate64.empty()) {  // empty: 7-Zip stored the data
            n = OursInflate(deflate64, out, false, buffers);
            Check("ours Deflate64", original, out, n);
            runs.push_back([&] { OursInflate(deflate64, out, false, buffers); });
        }
        const std::vector<double> t = BestSeconds(runs);
        // ours64 stays 0 when no Deflate64 run was added, which leaves the column reading
        // "stored".
        const double ours = t[0], zlib = t[1], libd = t[2], ours64 = t.size() > 3 ? t[3] : 0;
        const size_t size = original.size();
        char d64[32] = "stored";
        if (ours64 > 0) std::snprintf(d64, sizeof d64, "%.0f", MBps(size, ours64));
        // The ratio is compressed size over original size. ours/ld is a ratio of times, so a value
        // above 1 means this Inflate was slower.
        std::printf("%-8s %7.1f %7.1f%% | %9.0f %9.0f %9.0f %9.2f | %11s\n", kind, size / 1e6,
                    100.0 * deflate.size() / size, MBps(size, ours), MBps(size, zlib),
                    MBps(size, libd), ours / libd, d64);
    }
    libdeflate_free_decompressor(ld);

    const uint32_t len = static_cast<uint32_t>(crcData.size());
    uint32_t sink = 0;
    // Folds each CRC result into sink so the call's result is used.
    auto gbps = [&](const std::function<uint32_t()>& fn) {
        return static_cast<double>(len) / BestSeconds([&] { sink ^= fn(); }) / 1e9;
    };
    // The table and fast paths start from 0xFFFFFFFF. zlib's crc32 is given 0 as its starting
    // value.
    const double table = gbps([&] { return CrcUpdateTable(crcData.data(), len, 0xFFFFFFFFu); });
    // Timed only when CrcFastAvailable reports true; otherwise the column shows 0 and is marked
    // not available.
    const double fast = CrcFastAvailable()
                            ? gbps([&] { return CrcUpdateFast(crcData.data(), len, 0xFFFFFFFFu); })
                            : 0.0;
    const double z = gbps([&] { return static_cast<uint32_t>(crc32(0, crcData.data(), len)); });
    std::printf("\nCRC-32, GB/s over %.1f MB: table loop %.2f, fast path %.2f%s, zlib %.2f\n",
                len / 1e6, table, fast, CrcFastAvailable() ? "" : " (not available)", z);
    return sink == 0x12345678u ? 3 : 0;  // keeps the CRC work from being optimised away
}
