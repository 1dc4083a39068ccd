// Inflate: hand-made streams for each behaviour at the edges, round trips
// against zlib and 7-Zip's Deflate64, and the fuzz corpus replayed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../../fuzz/inflate_check.h"
#include "codec/inflate.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a Deflate bit stream: values least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
public:
    void Bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void AlignToByte() {
        while (used_ != 0) Bit(0);
    }
    void Byte(uint8_t b) { Bits(b, 8); }
    Bytes Done() {
        AlignToByte();
        return out_;
    }

private:
    void Bit(uint32_t b) {
        if (used_ == 0) out_.push_back(0);
        out_.back() = static_cast<uint8_t>(out_.back() | (b << used_));
        used_ = (used_ + 1) & 7;
    }
    Bytes out_;
    int used_ = 0;
};

// Canonical codes for a list of code lengths.
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// Fixed-code symbols.
void FixedLiteral(BitWriter& w, int symbol) {
    if (symbol < 144) w.Code(0x30 + symbol, 8);
    else if (symbol < 256) w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.Code(symbol - 256, 7);
    else w.Code(0xC0 + symbol - 280, 8);
}
void FixedDistance(BitWriter& w, int symbol, uint32_t extra, int extraBits) {
    w.Code(symbol, 5);
    w.Bits(extra, extraBits);
}

// A dynamic block header whose code-length code gives symbols 0-12 four bits
// and 13-18 five bits; `items` are code-length symbols with their extra bits.
struct ClItem {
    int symbol;
    uint32_t extra;
};
void DynamicHeader(BitWriter& w, bool last, int hlit, int hdist, const std::vector<ClItem>& items) {
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<int> cl(19);
    for (int s = 0; s < 19; ++s) cl[s] = s <= 12 ? 4 : 5;
    std::vector<uint32_t> codes = Canonical(cl);
    w.Bits(last ? 1 : 0, 1);
    w.Bits(2, 2);
    w.Bits(hlit - 257, 5);
    w.Bits(hdist - 1, 5);
    w.Bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i) w.Bits(cl[kOrder[i]], 3);
    for (const ClItem& it : items) {
        w.Code(codes[it.symbol], cl[it.symbol]);
        if (it.symbol == 16) w.Bits(it.extra, 2);
        if (it.symbol == 17) w.Bits(it.extra, 3);
        if (it.symbol == 18) w.Bits(it.extra, 7);
    }
}
std::vector<ClItem> Plain(const std::vector<int>& lengths) {
    std::vector<ClItem> items;
    for (int l : lengths) items.push_back({l, 0});
    return items;
}

Bytes Stored(const std::string& s, bool last) {
    BitWriter w;
    w.Bits(last ? 1 : 0, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(static_cast<uint32_t>(s.size()), 16);
    w.Bits(static_cast<uint32_t>(~s.size()) & 0xFFFF, 16);
    for (char c : s) w.Byte(static_cast<uint8_t>(c));
    return w.Done();
}

Bytes Concat(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 23);
    }
    return s;
}

// 65536 stored bytes (two blocks), then a fixed block with one match.
Bytes FullWindowThenMatch(uint32_t length, uint32_t distSymbol, uint32_t extra, int extraBits) {
    std::string data = Pattern(65536, 7);
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedLiteral(w, 265);  // length 11 + 1 extra bit
    w.Bits(length - 11, 1);
    FixedDistance(w, static_cast<int>(distSymbol), extra, extraBits);
    FixedLiteral(w, 256);
    return Concat({Stored(data.substr(0, 32768), false), Stored(data.substr(32768), false), w.Done()});
}

// A dynamic block: literal/length lengths, distance lengths, then a body.
Bytes Dynamic(const std::vector<int>& lit, const std::vector<int>& dist,
              const std::function<void(BitWriter&, const std::vector<uint32_t>&,
                                       const std::vector<uint32_t>&)>& body) {
    BitWriter w;
    std::vector<int> all(lit);
    all.insert(all.end(), dist.begin(), dist.end());
    DynamicHeader(w, true, static_cast<int>(lit.size()), static_cast<int>(dist.size()), Plain(all));
    body(w, Canonical(lit), Canonical(dist));
    return w.Done();
}

// Literal/length lengths: 'a' (97), 'b', end of block and 257 (length 3)
// with two bits each; a complete code.
std::vector<int> FourSymbols() {
    std::vector<int> lit(258, 0);
    lit[97] = lit[98] = lit[256] = lit[257] = 2;
    return lit;
}

struct InflateCase {
    const char* name;
    Bytes stream;
    bool method8;
    int want;
    std::string out;
    std::vector<uint32_t> writes;  // checked when not empty
};

std::vector<InflateCase> Cases() {
    std::vector<InflateCase> c;
    c.push_back({"empty input", {}, true, 0, "", {}});
    c.push_back({"empty fixed block", {0x03, 0x00}, true, 0, "", {0}});
    c.push_back({"stored block of length 0", {0x01, 0x00, 0x00, 0xff, 0xff}, true, 0, "", {0}});
    c.push_back({"stored bytes", Stored("hello", true), true, 0, "hello", {5}});
    c.push_back({"stored NLEN mismatch", {0x01, 0x05, 0x00, 0xfa, 0xfe, 'h', 'e', 'l', 'l', 'o'},
                 true, 10, "", {}});
    c.push_back({"block type 3", {0x07}, true, 11, "", {}});
    c.push_back({"block type 3 after data", Concat({Stored("abc", false), {0x07}}), true, 11, "", {}});
    {
        BitWriter w;  // 'a', then 258 at distance 1
        w.Bits(1, 1), w.Bits(1, 2);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 285);
        FixedDistance(w, 0, 0, 0);
        FixedLiteral(w, 256);
        Bytes s = w.Done();
        c.push_back({"258 at distance 1", s, true, 0, std::string(259, 'a'), {259}});
    }
    {
        BitWriter w;  // Deflate64: 'a', 285 + 300 (length 303) at distance 1
        w.Bits(1, 1), w.Bits(1, 2);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 285);
        w.Bits(300, 16);
        FixedDistance(w, 0, 0, 0);
        FixedLiteral(w, 256);
        c.push_back({"Deflate64 length 303", w.Done(), false, 0, std::string(304, 'a'), {304}});
    }
    {
        BitWriter w;  // Deflate64: 'a', flush marker, 'b', 'c' copied from before the flush
        w.Bits(1, 1), w.Bits(1, 2);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 'b');
        FixedLiteral(w, 285);
        w.Bits(0, 16);
        FixedLiteral(w, 'c');
        FixedLiteral(w, 257);           // length 3
        FixedDistance(w, 2, 0, 0);      // distance 3: wraps to the end of the window
        FixedLiteral(w, 256);
        // After the flush the write pointer is back at the start; distance 3
        // from position 1 reaches the window's last two bytes (zero) and 'c'.
        c.push_back({"Deflate64 flush marker", w.Done(), false, 0,
                     std::string("ab") + "c" + std::string(2, '\0') + "c", {2, 4}});
    }
    {
        // Deflate64: both kinds of symbol 285 right after literals, with input
        // to spare behind them, so that bytes past the symbol are already
        // fetched when it is met.
        BitWriter w;
        w.Bits(1, 1), w.Bits(1, 2);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 'b');
        FixedLiteral(w, 285);
        w.Bits(300, 16);                // length 303
        FixedDistance(w, 0, 0, 0);      // distance 1
        FixedLiteral(w, 'c');
        FixedLiteral(w, 285);
        w.Bits(0, 16);                  // flush marker
        const std::string tail = Pattern(64, 9);
        for (char ch : tail) FixedLiteral(w, static_cast<uint8_t>(ch));
        FixedLiteral(w, 256);
        c.push_back({"Deflate64 symbol 285 after literals", w.Done(), false, 0,
                     "ab" + std::string(303, 'b') + "c" + tail, {306, 64}});
    }
    {
        std::string data = Pattern(65536, 7);
        c.push_back({"distance 65536", FullWindowThenMatch(12, 31, 0x3FFF, 14), true, 0,
                     data + data.substr(0, 12), {65536, 12}});
        c.push_back({"distance 32769 (symbol 30), Deflate", FullWindowThenMatch(11, 30, 0, 14), true,
                     0, data + data.substr(32767, 11), {65536, 11}});
        // The input ends after the first stored block's data, and two bytes
        // into the next block's header.
        const Bytes whole = FullWindowThenMatch(12, 31, 0x3FFF, 14);
        c.push_back({"end after a stored block", Bytes(whole.begin(), whole.begin() + 32773), true,
                     12, "", {}});
        c.push_back({"end inside a header after a stored block",
                     Bytes(whole.begin(), whole.begin() + 32775), true, 12, "", {}});
    }
    {
        std::string data = Pattern(65536, 3);
        c.push_back({"exactly 65536 bytes", Concat({Stored(data.substr(0, 40000), false),
                                                    Stored(data.substr(40000), true)}),
                     true, 0, data, {65536, 0}});
    }
    {
        BitWriter w;  // 'x' then symbol 286, which no length has: the block ends
        w.Bits(1, 1), w.Bits(1, 2);
        FixedLiteral(w, 'x');
        FixedLiteral(w, 286);
        c.push_back({"symbol 286 ends the block", w.Done(), true, 0, "x", {1}});
    }
    {
        // Over-subscribed: two symbols of length 1 and one of length 2.
        std::vector<int> lit(257, 0);
        lit[0] = lit[1] = 1;
        lit[256] = 2;
        c.push_back({"over-subscribed code", Dynamic(lit, {1}, [](BitWriter&, auto&, auto&) {}),
                     true, 10, "", {}});
        // Incomplete: three symbols of length 2.
        std::vector<int> inc(257, 0);
        inc[0] = inc[1] = inc[256] = 2;
        c.push_back({"incomplete code", Dynamic(inc, {1}, [](BitWriter&, auto&, auto&) {}), true,
                     10, "", {}});
    }
    {
        BitWriter w;  // a repeat (16) with no previous length
        DynamicHeader(w, true, 257, 1, {{16, 0}});
        c.push_back({"repeat without previous length", w.Done(), true, 10, "", {}});
        BitWriter r;  // zeros (18 x 138) then 18 x 138 again: past 258 lengths
        DynamicHeader(r, true, 257, 1, {{18, 127}, {18, 127}});
        c.push_back({"repeat past the code lengths", r.Done(), true, 10, "", {}});
    }
    c.push_back({"dynamic block", Dynamic(FourSymbols(), {0, 2, 2, 2, 2},
                                          [](BitWriter& w, auto& lit, auto& dist) {
                                              w.Code(lit[97], 2);
                                              w.Code(lit[98], 2);
                                              w.Code(lit[257], 2);  // length 3
                                              w.Code(dist[1], 2);   // distance 2
                                              w.Code(lit[256], 2);
                                          }),
                 true, 0, "ababa", {5}});
    {
        // One distance code (symbol 3, one bit "0"): the pattern "1" reaches
        // nothing and gives distance 1 without taking a bit.
        std::vector<int> dist(4, 0);
        dist[3] = 1;
        c.push_back({"unreached distance gives 1",
                     Dynamic(FourSymbols(), dist,
                             [](BitWriter& w, auto& lit, auto&) {
                                 w.Code(lit[97], 2);
                                 w.Code(lit[98], 2);
                                 w.Code(lit[257], 2);
                                 // End of block is "10": its first bit is
                                 // looked up as the distance, reaches no code
                                 // and is not taken.
                                 w.Code(lit[256], 2);
                             }),
                     true, 0, "abbbb", {5}});
    }
    return c;
}

TEST(Inflate, Cases) {
    for (const InflateCase& c : Cases()) {
        for (uint32_t piece : {1u, 7u, 61440u})  // how input arrives must not matter
        for (bool ring : {true, false})           // nor whether the window has slack
        for (bool baseline : {false, true}) {     // nor which compiled form decodes
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) +
                         (ring ? ", ring" : ", lone window") + (baseline ? ", baseline" : ""));
            InflateRun r = RunInflate(c.stream, c.method8, piece, nullptr, ring, baseline);
            EXPECT_EQ(c.want, r.result);
            if (c.want == 0) {
                EXPECT_EQ(c.out, r.output);
                if (!c.writes.empty()) {
                    EXPECT_EQ(c.writes, r.writes);
                }
            } else {
                EXPECT_TRUE(r.output.empty());  // nothing after the last whole window
            }
        }
    }
}

TEST(Inflate, EmptyInputWritesNothing) {
    InflateRun r = RunInflate({}, true, 61440);
    EXPECT_EQ(0, r.result);
    EXPECT_TRUE(r.writes.empty());
}

// zlib at every level on text-like and random data, decoded in pieces.
Bytes ZlibRaw(const std::string& data, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string TextLike(size_t n) {
    static const char* kWords[] = {"the ", "window ", "inflate ", "of ", "data ", "\n", "zip ",
                                   "archive ", "a ", "member ", "0123 ", "stream "};
    std::string s;
    uint32_t seed = 1;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 12];
    }
    s.resize(n);
    return s;
}

TEST(Inflate, ZlibRoundTrips) {
    const std::string kinds[] = {TextLike(300000), Pattern(200000, 11),
                                 std::string(100000, 'z') + TextLike(1000)};
    for (const std::string& data : kinds) {
        for (int level = 1; level <= 9; ++level) {
            Bytes z = ZlibRaw(data, level);
            for (uint32_t piece : {61440u, 1000u, 1u}) {
                if (piece == 1 && level % 4 != 1) continue;  // one-byte pieces are slow
                // The code for any x86-64 decodes the big pieces too (ring and lone window).
                const bool baseline = piece != 1 && level % 3 == 0;
                SCOPED_TRACE("level " + std::to_string(level) + ", pieces of " + std::to_string(piece) +
                             (baseline ? ", baseline" : ""));
                InflateRun r = RunInflate(z, true, piece, nullptr, piece != 1000, baseline);
                ASSERT_EQ(0, r.result);
                EXPECT_TRUE(r.output == data);
                for (size_t i = 0; i + 1 < r.writes.size(); ++i) ASSERT_EQ(65536u, r.writes[i]);
            }
        }
    }
}

TEST(Inflate, CutInsideDynamicBlock) {
    const std::string data = TextLike(100000);
    Bytes z = ZlibRaw(data, 9);
    for (size_t cut : {z.size() / 3, z.size() / 2, z.size() - 20}) {
        Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
        for (uint32_t piece : {1u, 7u, 61440u}) {
            InflateRun r = RunInflate(part, true, piece);
            EXPECT_EQ(12, r.result) << "cut at " << cut << ", pieces of " << piece;
        }
    }
}

// A stream whose first match reaches before the member's start copies what
// the window holds: zeros when it was zeroed, stale bytes otherwise.
TEST(Inflate, CopyBeforeStartReadsWindow) {
    BitWriter w;
    w.Bits(1, 1), w.Bits(1, 2);
    FixedLiteral(w, 257);           // length 3
    FixedDistance(w, 4, 1, 1);      // distance 5 + 1 = 6
    FixedLiteral(w, 256);
    Bytes s = w.Done();
    for (bool ring : {true, false}) {
        InflateRun zeroed = RunInflate(s, true, 61440, nullptr, ring);
        EXPECT_EQ(0, zeroed.result);
        EXPECT_EQ(std::string(3, '\0'), zeroed.output);
        std::string stale = Pattern(65536, 5);
        InflateRun old = RunInflate(s, true, 61440, reinterpret_cast<const uint8_t*>(stale.data()), ring);
        EXPECT_EQ(stale.substr(65536 - 6, 3), old.output);
    }
}

// One decoder, streams one after another: a stream's bytes must not depend
// on what the streams before it left in the ring, so that any decoder (of
// any thread) gives a member the same bytes. After a stream long enough to
// have written all of the ring, the next one's reach before its start finds
// zeros, as on a fresh window.
TEST(Inflate, EarlierStreamsLeaveNoHistory) {
    BitWriter w;
    w.Bits(1, 1), w.Bits(1, 2);
    FixedLiteral(w, 257);       // length 3
    FixedDistance(w, 4, 1, 1);  // distance 6: before the start
    FixedLiteral(w, 256);
    const Bytes reachesBack = w.Done();
    const Bytes longer = ZlibRaw(TextLike(200000), 9);

    const uint32_t windowBytes = kInflateWindowSize + kInflateWindowSlack;
    std::unique_ptr<uint8_t[]> input(new uint8_t[kInflateInputSize]);
    std::unique_ptr<uint8_t[]> window(new uint8_t[windowBytes]());
    Inflater inflater;
    InflateRun run;
    for (const Bytes* stream : {&longer, &reachesBack}) {
        const uint32_t piece = kInflateInputSize;
        run = InflateWith(inflater, stream->data(), stream->size(), true, &piece, 1, input.get(),
                          kInflateInputSize, window.get(), windowBytes);
        ASSERT_EQ(0, run.result);
    }
    EXPECT_EQ(std::string(3, '\0'), run.output);
}

// ---- Deflate64 streams made by 7-Zip ----

// The raw data of the first member of a ZIP file, found through the central
// directory.
bool FirstMemberData(const std::string& zip, Bytes* data, uint16_t* method) {
    FILE* f = std::fopen(zip.c_str(), "rb");
    if (f == nullptr) return false;
    Bytes all;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    auto le16 = [&](size_t at) { return static_cast<uint32_t>(all[at] | (all[at + 1] << 8)); };
    auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
    if (all.size() < 22) return false;
    size_t eocd = all.size() - 22;
    while (eocd > 0 && le32(eocd) != 0x06054b50) --eocd;
    const size_t cd = le32(eocd + 16);
    const uint32_t csize = le32(cd + 20);
    const size_t local = le32(cd + 42);
    *method = static_cast<uint16_t>(le16(cd + 10));
    const size_t start = local + 30 + le16(local + 26) + le16(local + 28);
    data->assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                 all.begin() + static_cast<std::ptrdiff_t>(start + csize));
    return true;
}

TEST(Inflate, SevenZipDeflate64) {
    if (!testsupport::ProgramAvailable("7z")) GTEST_SKIP() << "7z not installed";
    testsupport::ScratchDir dir;
    testsupport::RunOptions inDir;
    inDir.workDir = dir.path();
    // Long repeats (lengths above 258 use symbol 285 with extra bits) and
    // repeats 40-60 KB back (distance symbols 30 and 31).
    const std::string block = Pattern(50000, 21);
    const std::string inputs[] = {TextLike(400000), std::string(300000, 'q') + TextLike(5000),
                                  block + TextLike(3000) + block + Pattern(70000, 2) + block};
    for (const std::string& data : inputs) {
        dir.Write("data.bin", data);
        const std::string zip = dir / "d.zip";
        std::remove(zip.c_str());
        ASSERT_EQ(0, testsupport::RunProgram(
                         "7z", {"a", "-tzip", "-mm=Deflate64", "-mx=9", "d.zip", "data.bin"}, inDir)
                         .exitCode);
        Bytes raw;
        uint16_t method = 0;
        ASSERT_TRUE(FirstMemberData(zip, &raw, &method));
        ASSERT_EQ(9, method);
        for (uint32_t piece : {61440u, 777u}) {
            InflateRun r = RunInflate(raw, false, piece, nullptr, piece == 61440);
            ASSERT_EQ(0, r.result);
            EXPECT_TRUE(r.output == data);
        }
    }
}

// The committed fuzz corpus, checked as the fuzz target checks it.
TEST(Inflate, FuzzCorpusReplay) {
    const std::string dir = std::string(VORSFX_SOURCE_DIR) + "/fuzz/corpus/inflate";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    int files = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((dir + "/" + e->d_name).c_str(), "rb");
        ASSERT_NE(nullptr, f);
        Bytes data;
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
        EXPECT_EQ("", CheckInflateInput(data.data(), data.size())) << e->d_name;
        ++files;
    }
    closedir(d);
    EXPECT_GT(files, 0);
}

}  // namespace
