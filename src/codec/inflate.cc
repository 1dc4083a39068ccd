// Inflate for Deflate (method 8) and Deflate64 (method 9).
//
// The two methods differ in one place only: length symbol 285 is 258 for
// Deflate and "16 extra bits, value + 3" for Deflate64, where an extra value of
// 0 is a flush marker. Distance symbols 30 and 31 (up to 65536) are accepted
// for both, so the whole 64 KB window is history for both.
//
// Layout of the work:
// - Bits arrive in a 64-bit buffer, least significant bit first. While at
//   least kFastInput bytes remain in the input buffer, it is refilled with one
//   unaligned 8-byte load; otherwise byte by byte through Refill(), which asks
//   for the next input piece and, after the end of the data, supplies zero
//   bytes and counts them (they carry no meaning; see the end-of-input rule).
// - Decoding tables are two-level: an 11-bit (literal/length) or 8-bit
//   (distance) first level whose entries resolve a literal, a length base and
//   its extra-bit count, a distance base, or link to a second-level table.
//   A dynamic block's tables belong to the Inflater (about 44 KB); the fixed
//   code's tables are built once for the process and only read afterwards.
// - The window is the 64 KB circular history and the output buffer at once.
//   The fast loop runs while enough input and enough room before the window
//   end remain; it copies matches 16 or 8 bytes at a time and never checks a
//   bound per byte. Everything near an edge goes through the careful step,
//   one symbol at a time, which wraps, flushes and applies the end-of-input
//   rule exactly; the fast loop takes over again as soon as it can.
//
// End-of-input rule: the decoder behaves as one that keeps 8 to 15 bits
// buffered and fetches a byte whenever fewer than 8 remain, so that after B
// bits have been used it has fetched ceil(B/8) + 1 bytes; it counts each
// fetch after the end of the data and fails with 12 when that count is above
// 6 at the start of a literal/length code, i.e. when B > 8 * (N + 5) for N
// bytes of data. Here B past the end is 8 * (zero bytes supplied) - bits
// still buffered. Block headers (the 3 header bits, a stored block's lengths
// and data, a dynamic block's tables) that need bits past the end also answer
// 12: what the meaningless bytes would decode to is arbitrary, and
// "unexpected end" is the true report.
#include "codec/inflate.h"

#include <cstddef>
#include <cstring>

namespace {

// ---- Table entries (32 bits) ----
// bits 0-5   bits to drop: the code and its extra bits (a link: first-level
//            bits), so that the entry itself can serve as the shift count
// bits 8-12  bits of the code alone (a link: second-level index bits)
// bit 13     link to a second-level table, whose start is the value
// bit 14     exceptional: end of block, link, or a Deflate64 long length
// bit 15     literal
// bits 16-31 literal byte, length base, distance base, link start or kind
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kExceptional = 0x4000;
constexpr uint32_t kLink = 0x2000;
constexpr uint32_t kKindEnd = 0;   // end of block (also undefined codes)
constexpr uint32_t kKindLong = 1;  // Deflate64 symbol 285: 16 extra bits

constexpr uint32_t DropBits(uint32_t e) { return e & 63; }  // bits 6-7 are always 0
constexpr uint32_t CodeBits(uint32_t e) { return (e >> 8) & 31; }
constexpr uint32_t Value(uint32_t e) { return e >> 16; }
constexpr uint64_t Mask(uint32_t n) { return (uint64_t{1} << n) - 1; }

constexpr int kLitRoot = 11;
constexpr int kDistRoot = 8;
constexpr int kClRoot = 7;
// A second-level table holds the codes longer than the root that share one
// root prefix, at most 2^(15 - root) entries; there are at most as many such
// tables as symbols.
using inflate_internal::kDistTableSize;
using inflate_internal::kLitTableSize;
static_assert(kLitTableSize == (1u << kLitRoot) + 288u * (1u << (15 - kLitRoot)));
static_assert(kDistTableSize == (1u << kDistRoot) + 32u * (1u << (15 - kDistRoot)));
constexpr uint32_t kClTableSize = 1u << kClRoot;

constexpr uint32_t kWindow = kInflateWindowSize;

// ---- Per-symbol templates: flags, value and extra-bit count (bits 0-5);
// the table builder adds the code length to bits 0-5 and 8-12.
struct SymbolTemplates {
    uint32_t lit8[288];   // literal/length, Deflate
    uint32_t lit64[288];  // literal/length, Deflate64
    uint32_t dist[32];
    uint32_t cl[19];
};

constexpr SymbolTemplates MakeTemplates() {
    SymbolTemplates t{};
    const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    for (uint32_t s = 0; s < 288; ++s) {
        uint32_t e;
        if (s < 256) {
            e = kLiteral | (s << 16);
        } else if (s == 256 || s >= 286) {  // end of block; 286, 287 are undefined
            e = kExceptional | (kKindEnd << 16);
        } else if (s < 265 || s == 285) {
            e = uint32_t{lengthBase[s - 257]} << 16;
        } else {
            e = (uint32_t{lengthBase[s - 257]} << 16) | ((s - 261) / 4);
        }
        t.lit8[s] = e;
        t.lit64[s] = s == 285 ? kExceptional | (kKindLong << 16) : e;
    }
    for (uint32_t d = 0; d < 32; ++d) {
        uint32_t extra = d < 4 ? 0 : d / 2 - 1;
        uint32_t base = d < 4 ? d + 1 : ((2 + (d & 1)) << extra) + 1;
        t.dist[d] = (base << 16) | extra;
    }
    for (uint32_t s = 0; s < 19; ++s) t.cl[s] = s << 16;
    return t;
}

constexpr SymbolTemplates kTemplates = MakeTemplates();
static_assert(Value(kTemplates.dist[31]) == 49153 && DropBits(kTemplates.dist[31]) == 14);
static_assert(Value(kTemplates.lit8[284]) == 227 && DropBits(kTemplates.lit8[284]) == 5);

constexpr uint32_t kEndTemplate = kExceptional | (kKindEnd << 16);

struct ByteReverse {
    uint8_t r[256];
};
constexpr ByteReverse MakeByteReverse() {
    ByteReverse b{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 8; ++k) v |= ((i >> k) & 1) << (7 - k);
        b.r[i] = static_cast<uint8_t>(v);
    }
    return b;
}
constexpr ByteReverse kReverse = MakeByteReverse();

// The code as the stream sends it (most significant bit first) turned into
// the order the bit buffer delivers it.
inline uint32_t ReverseCode(uint32_t code, uint32_t length) {
    uint32_t r = (uint32_t{kReverse.r[code & 0xFF]} << 8) | kReverse.r[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

struct Resolved {
    uint32_t symbol;
    uint32_t bits;
};

// A code with at most one symbol (length 0: none) leaves bit patterns that no
// code reaches. Within the first 8 bits such a pattern reads as symbol 0 and
// takes symbol 0's own code length; beyond them, as symbol 0 after the bits
// up to and including the first 1 bit past the eighth. This gives the symbol
// and the bits taken for pattern p, so that such codes decode as they always
// did.
Resolved ResolveSparse(uint32_t p, uint32_t symbol, uint32_t length, uint32_t length0) {
    if (length == 0) return {0, 0};
    if (length <= 8) return (p & Mask(length)) == 0 ? Resolved{symbol, length} : Resolved{0, length0};
    if ((p & 0xFF) != 0) return {0, length0};
    for (uint32_t depth = 1; depth <= length - 8; ++depth) {
        if (((p >> (7 + depth)) & 1) != 0) return {0, 8 + depth};
    }
    return {symbol, length};
}

struct TableSpec {
    const uint32_t* templates;
    uint32_t unreachedZero;  // entry for "symbol 0" when symbol 0 has no code
    int root;
    uint32_t capacity;
};

inline uint32_t WithBits(uint32_t tmpl, uint32_t bits) { return tmpl + bits + (bits << 8); }

// Builds a decoding table from n code lengths (0 = no code). False when the
// code is over-subscribed, or incomplete with more than one symbol.
bool BuildTable(const uint8_t* lengths, uint32_t n, const TableSpec& spec, uint32_t* table) {
    uint32_t count[16] = {};
    for (uint32_t s = 0; s < n; ++s) ++count[lengths[s]];
    int32_t left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = (left << 1) - static_cast<int32_t>(count[len]);
        if (left < 0) break;
    }
    const uint32_t rootSize = 1u << spec.root;
    const uint32_t used = n - count[0];
    if (left != 0) {
        if (used > 1) return false;
        uint32_t symbol = 0, length = 0;
        for (uint32_t s = 0; s < n; ++s) {
            if (lengths[s] != 0) symbol = s, length = lengths[s];
        }
        const uint32_t length0 = n > 0 ? lengths[0] : 0;
        auto entry = [&](Resolved r, uint32_t skip) {
            uint32_t tmpl = r.symbol == 0 && length0 == 0 ? spec.unreachedZero
                                                           : spec.templates[r.symbol];
            return WithBits(tmpl, r.bits - skip);
        };
        for (uint32_t i = 0; i < rootSize; ++i)
            table[i] = entry(ResolveSparse(i, symbol, length, length0), 0);
        if (length > static_cast<uint32_t>(spec.root)) {
            const uint32_t sub = length - spec.root;
            if (rootSize + (1u << sub) > spec.capacity) return false;  // cannot happen
            table[0] = kExceptional | kLink | (rootSize << 16) | (sub << 8) | spec.root;
            for (uint32_t j = 0; j < (1u << sub); ++j) {
                table[rootSize + j] =
                    entry(ResolveSparse(j << spec.root, symbol, length, length0), spec.root);
            }
        }
        return true;
    }

    // Complete code: symbols sorted by (length, symbol) get consecutive codes.
    uint16_t sorted[288];
    uint32_t offset[16];
    offset[1] = 0;
    for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + count[len];
    for (uint32_t s = 0; s < n; ++s) {
        if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    uint32_t remaining[16];
    std::memcpy(remaining, count, sizeof remaining);
    uint32_t code = 0, k = 0;
    uint32_t next = rootSize;      // next free second-level slot
    uint32_t prefix = ~0u, start = 0;
    for (uint32_t len = 1; len <= 15; ++len, code <<= 1) {
        for (uint32_t c = 0; c < count[len]; ++c, ++code) {
            const uint32_t symbol = sorted[k++];
            const uint32_t rev = ReverseCode(code, len);
            if (len <= static_cast<uint32_t>(spec.root)) {
                const uint32_t e = WithBits(spec.templates[symbol], len);
                for (uint32_t i = rev; i < rootSize; i += 1u << len) table[i] = e;
            } else {
                const uint32_t rootBits = rev & (rootSize - 1);
                if (rootBits != prefix) {
                    // A new second-level table, wide enough for the codes that
                    // share this prefix (they come next in code order).
                    prefix = rootBits;
                    uint32_t sub = len - spec.root;
                    int32_t room = 1 << sub;
                    while (sub + spec.root < 15) {
                        room -= static_cast<int32_t>(remaining[sub + spec.root]);
                        if (room <= 0) break;
                        ++sub;
                        room <<= 1;
                    }
                    start = next;
                    next += 1u << sub;
                    if (next > spec.capacity) return false;  // cannot happen for a complete code
                    table[rootBits] = kExceptional | kLink | (start << 16) | (sub << 8) | spec.root;
                }
                const uint32_t sub = CodeBits(table[rootBits]);
                const uint32_t e = WithBits(spec.templates[symbol], len - spec.root);
                for (uint32_t i = rev >> spec.root; i < (1u << sub); i += 1u << (len - spec.root))
                    table[start + i] = e;
            }
            --remaining[len];
        }
    }
    return true;
}

using inflate_internal::Stream;

constexpr TableSpec kLit8Spec{kTemplates.lit8, kEndTemplate, kLitRoot, kLitTableSize};
constexpr TableSpec kLit64Spec{kTemplates.lit64, kEndTemplate, kLitRoot, kLitTableSize};
constexpr TableSpec kDistSpec{kTemplates.dist, kTemplates.dist[0], kDistRoot, kDistTableSize};
constexpr TableSpec kClSpec{kTemplates.cl, kTemplates.cl[0], kClRoot, kClTableSize};

// The tables of the fixed code, for each method.
struct FixedTables {
    alignas(64) uint32_t lit8[kLitTableSize];
    alignas(64) uint32_t lit64[kLitTableSize];
    alignas(64) uint32_t dist[kDistTableSize];
};

FixedTables* BuildFixedTables() {
    static FixedTables tables;
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    BuildTable(lengths, 288, kLit8Spec, tables.lit8);
    BuildTable(lengths, 288, kLit64Spec, tables.lit64);
    std::memset(lengths, 5, 32);
    BuildTable(lengths, 32, kDistSpec, tables.dist);
    return &tables;
}

// Built by the first decoder that needs them (the language makes the first
// use wait for the building when two threads meet here), then only read.
const FixedTables& Fixed() {
    static const FixedTables* const tables = BuildFixedTables();
    return *tables;
}

// Bits used past the end of the data (negative while inside it).
inline int64_t BitsPastEnd(const Stream& s) {
    return int64_t{8} * s.past - static_cast<int64_t>(s.count);
}

// Fills the bit buffer to at least 56 bits: from the input buffer, from the
// next input piece, or after the end with zero bytes.
void Refill(Stream& s) {
    s.bits &= Mask(s.count);
    while (s.count <= 55) {
        if (s.in == s.inEnd) {
            if (!s.ended) {
                uint32_t got = s.io.read(s.io.context, s.io.input, s.io.inputCapacity);
                if (got != 0) {
                    s.in = s.io.input;
                    s.inEnd = s.in + got;
                    continue;
                }
                s.ended = true;
            }
            ++s.past;
            s.count += 8;
            continue;
        }
        s.bits |= uint64_t{*s.in++} << s.count;
        s.count += 8;
    }
}

inline uint32_t TakeBits(Stream& s, uint32_t n) {  // n <= count
    uint32_t v = static_cast<uint32_t>(s.bits & Mask(n));
    s.bits >>= n;
    s.count -= n;
    return v;
}

// The current window is full: hand it on and move to the next one.
void WindowFull(Stream& s) {
    s.io.write(s.io.context, s.winStart, kWindow);
    s.winStart += kWindow;
    if (s.winStart == s.ringEnd) {
        s.winStart = s.ring;
        s.headWritten = true;
    }
    s.out = s.winStart;
}

inline void PutByte(Stream& s, uint8_t b) {
    *s.out++ = b;
    if (s.out == s.winStart + kWindow) WindowFull(s);
}

// Deflate64 flush marker: hand on what the current window holds; the write
// pointer goes back to the window start, and later distances count from
// there modulo 64 KB in the window's slot order. In the ring the slots are
// first laid out in order as the first window, and writing goes on in the
// second.
void FlushMarker(Stream& s) {
    const uint32_t p = static_cast<uint32_t>(s.out - s.winStart);
    s.io.write(s.io.context, s.winStart, p);
    if (s.ringSize == kWindow) {
        s.out = s.winStart;
        return;
    }
    s.headWritten = true;
    if (s.winStart == s.ring) {
        // slots p.. are the previous window, held in the second half
        std::memcpy(s.ring + p, s.ring + kWindow + p, kWindow - p);
    } else {
        std::memcpy(s.ring, s.ring + kWindow, p);  // slots ..p are this window's
    }
    s.winStart = s.ring + kWindow;
    s.out = s.winStart;
}

// Copies a match of any length (up to 65538) and distance (1..65536) through
// the circular window, flushing whenever the window fills. Exact: writes
// nothing beyond the match.
void CopyMatch(Stream& s, uint32_t length, uint32_t distance) {
    uint8_t* out = s.out;
    const uint8_t* src = out - distance;
    if (static_cast<uint32_t>(out - s.ring) < distance) src += s.ringSize;  // below the start
    while (length != 0) {
        uint8_t* const winEnd = s.winStart + kWindow;
        uint32_t n = length;
        if (n > static_cast<uint32_t>(winEnd - out)) n = static_cast<uint32_t>(winEnd - out);
        if (n > static_cast<uint32_t>(s.ringEnd - src)) n = static_cast<uint32_t>(s.ringEnd - src);
        if (src < out && static_cast<uint32_t>(out - src) < n) {
            // Overlapping: the bytes from src to out repeat; copying the
            // whole stretch written so far keeps the repetition going.
            const uint8_t* from = src;
            uint32_t left = n;
            uint8_t* to = out;
            while (left != 0) {
                uint32_t piece = static_cast<uint32_t>(to - from);
                if (piece > left) piece = left;
                std::memcpy(to, from, piece);
                to += piece;
                left -= piece;
            }
        } else if (src != out) {
            std::memmove(out, src, n);  // source ahead (wrapped) or far enough behind
        }
        out += n;
        src += n;
        length -= n;
        if (out == winEnd) {
            s.out = out;
            WindowFull(s);
            out = s.out;
        }
        if (src == s.ringEnd) src = s.ring;
    }
    s.out = out;
}

// The distance of a match whose length has been taken, from a buffer that
// holds enough bits (the careful step refills before).
uint32_t CarefulDistance(Stream& s, const uint32_t* dist) {
    uint32_t d = dist[s.bits & Mask(kDistRoot)];
    if ((d & kLink) != 0) {
        TakeBits(s, DropBits(d));
        d = dist[Value(d) + (s.bits & Mask(CodeBits(d)))];
    }
    const uint32_t distance =
        Value(d) + static_cast<uint32_t>((s.bits & Mask(DropBits(d))) >> CodeBits(d));
    TakeBits(s, DropBits(d));
    return distance;
}

// The rest of a Deflate64 symbol 285 whose code has been taken, with at
// least 16 bits buffered: 16 extra bits, the length less 3; 0 is a flush
// marker, anything else a match whose distance follows.
void LongMatchAfterCode(Stream& s, const uint32_t* dist) {
    const uint32_t v = TakeBits(s, 16);
    if (v == 0) {
        FlushMarker(s);
        return;
    }
    Refill(s);
    CopyMatch(s, v + 3, CarefulDistance(s, dist));
}

// What one careful step found.
enum class Step { kGoOn, kBlockEnd, kInputEnd };

// Decodes one literal/length symbol and its match the careful way.
Step CarefulSymbol(Stream& s, const uint32_t* lit, const uint32_t* dist) {
    Refill(s);
    if (BitsPastEnd(s) > 40) return Step::kInputEnd;
    uint32_t e = lit[s.bits & Mask(kLitRoot)];
    if ((e & kLink) != 0) {
        TakeBits(s, DropBits(e));
        e = lit[Value(e) + (s.bits & Mask(CodeBits(e)))];
    }
    if ((e & kLiteral) != 0) {
        TakeBits(s, DropBits(e));
        PutByte(s, static_cast<uint8_t>(Value(e)));
        return Step::kGoOn;
    }
    if ((e & kExceptional) != 0) {
        TakeBits(s, DropBits(e));
        if (Value(e) == kKindEnd) return Step::kBlockEnd;
        LongMatchAfterCode(s, dist);
        return Step::kGoOn;
    }
    const uint32_t length =
        Value(e) + static_cast<uint32_t>((s.bits & Mask(DropBits(e))) >> CodeBits(e));
    TakeBits(s, DropBits(e));
    Refill(s);
    CopyMatch(s, length, CarefulDistance(s, dist));
    return Step::kGoOn;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t t[16];
    std::memcpy(t, from, 16);
    std::memcpy(to, t, 16);
}
inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t t;
    std::memcpy(&t, from, 8);
    std::memcpy(to, &t, 8);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bit buffer loads assume little-endian");

// The low n bits of x; n is taken from the low 8 bits of its argument, and
// table entries keep bits 6-7 zero, so an entry serves as n as it stands.
template <bool kBmi2>
__attribute__((always_inline)) inline uint64_t LowBits(uint64_t x, uint32_t n) {
#if defined(__x86_64__)
    if constexpr (kBmi2) {
        uint64_t r;
        __asm__("bzhi %q2, %1, %0" : "=r"(r) : "rm"(x), "r"(n));
        return r;
    }
#endif
    return x & Mask(n & 63);
}

// The fast loop's bit buffer, kept in registers. Only the low 6 bits of count
// mean anything: whole table entries are subtracted (their low 6 bits are the
// bits to drop and bits 6-7 are zero, so no borrow reaches bit 6), which
// saves a mask per symbol. Bits above count are either zero or the stream's
// own next bits (a refill ORs the same bytes in again).
struct FastBits {
    const uint8_t* in;
    uint64_t bits;
    uint32_t count;
};

// Fills the buffer to 56..63 bits with one 8-byte load from the input.
__attribute__((always_inline)) inline void FastRefill(FastBits& b) {
    b.bits |= Load64(b.in) << (b.count & 63);
    b.in += 7 - ((b.count >> 3) & 7);
    b.count |= 56;
}

// Puts the fast loop's position back into the stream.
__attribute__((always_inline)) inline void FastStore(Stream& s, const FastBits& b, uint8_t* out) {
    s.in = b.in;
    s.bits = b.bits;
    s.count = b.count & 63;
    s.out = out;
}

// Drops the bits a table entry names (its low 6 bits).
__attribute__((always_inline)) inline void FastTake(FastBits& b, uint32_t entry) {
    b.bits >>= (entry & 63);
    b.count -= entry;
}

// The fast loop needs this many input bytes: one 8-byte refill on entry and
// three in a pass at most.
constexpr std::ptrdiff_t kFastInput = 32;
// ... and this much room before the window end: two literals, a 258-byte
// match and the 32 bytes kept across its copy.
constexpr std::ptrdiff_t kFastRoom = 2 + 258 + 32 + 28;

// Copies a match of at most 258 bytes whose source is in the ring, in whole
// pieces: the first 32 bytes unconditionally (most matches are shorter, and a
// loop whose pass count varies mispredicts), then more while needed, up to 31
// bytes past the match. In a lone window those bytes are history that
// distances near 65536 still reach, so they are put back. Answers the end of
// the match.
template <bool kKeepTail>
__attribute__((always_inline)) inline uint8_t* CopyFast(uint8_t* out, const uint8_t* src,
                                                       uint32_t length, uint32_t distance) {
    uint8_t* const end = out + length;
    uint8_t keep[32];
    if constexpr (kKeepTail) std::memcpy(keep, end, 32);
    if (src > out || distance >= 16) {
        Copy16(out, src);
        Copy16(out + 16, src + 16);
        while (length > 32) {
            out += 32;
            src += 32;
            length -= 32;
            Copy16(out, src);
            Copy16(out + 16, src + 16);
        }
    } else if (distance == 1) {
        uint8_t run[16];
        std::memset(run, out[-1], 16);
        do {
            std::memcpy(out, run, 16);
            std::memcpy(out + 16, run, 16);
            out += 32;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            Copy8(out, src);
            Copy8(out + 8, src + 8);
            out += 16;
            src += 16;
        } while (out < end);
    } else {
        do {  // distances 2-7
            *out++ = *src++;
        } while (out < end);
    }
    if constexpr (kKeepTail) std::memcpy(end, keep, 32);
    return end;
}

// Why the fast loop stopped.
enum class FastEnd {
    kEdge,        // near the end of the input or of the window
    kBlockEnd,    // the end-of-block symbol was taken
    kLongLength,  // the code of a Deflate64 long length was taken
    kExactCopy,   // a match whose pieces would leave the ring is to be copied
};

// A match the fast loop leaves to the exact copy.
struct Match {
    uint32_t length;
    uint32_t distance;
};

// Decodes symbols while at least kFastInput input bytes and kFastRoom bytes
// of room before the window end remain (the caller checks this on entry).
// Each pass starts with at least 56 bits buffered and the next
// literal/length entry already looked up (so that the lookup overlaps the
// previous match copy), and takes that entry's bits at once; `saved` keeps
// the bits as they were, for the extra bits. Root-table literals take at most
// 11 bits and a root-table length at most 16, so three literals, or two and a
// length, fit in 56 bits. Compiled for the ring and for a lone window, each
// for any x86-64 and with BMI2 (variable shifts and bit extraction in one
// instruction each).
// Tried without gain: 8-byte word copies for matches instead of 16-byte
// pieces, and AVX2 code generation for the BMI2 form.
template <bool kRing, bool kBmi2>
__attribute__((always_inline)) inline FastEnd FastLoop(Stream& s, const uint32_t* lit,
                                                       const uint32_t* dist, Match* exact) {
    uint8_t* const ring = s.ring;
    constexpr uint32_t ringSize = kRing ? 2 * kWindow : kWindow;
    uint8_t* const ringEnd = ring + ringSize;
    const uint8_t* const inLimit = s.inEnd - kFastInput;
    uint8_t* const outLimit = s.winStart + kWindow - kFastRoom;
    FastBits b{s.in, s.bits, s.count};
    uint8_t* out = s.out;

    FastRefill(b);
    uint32_t e = lit[b.bits & Mask(kLitRoot)];
    do {
        uint64_t saved = b.bits;
        FastTake(b, e);
        if ((e & kLiteral) != 0) {
            *out++ = static_cast<uint8_t>(Value(e));
            e = lit[b.bits & Mask(kLitRoot)];
            saved = b.bits;
            FastTake(b, e);
            if ((e & kLiteral) != 0) {
                *out++ = static_cast<uint8_t>(Value(e));
                e = lit[b.bits & Mask(kLitRoot)];
                saved = b.bits;
                FastTake(b, e);
                if ((e & kLiteral) != 0) {
                    *out++ = static_cast<uint8_t>(Value(e));
                    FastRefill(b);
                    e = lit[b.bits & Mask(kLitRoot)];
                    continue;
                }
            }
            // Refilling keeps saved valid (it only adds bits above). The
            // rare exceptional entries refill below, where they need it.
            if ((e & kExceptional) == 0) FastRefill(b);
        }
        if ((e & kExceptional) != 0) {
            if ((e & kLink) != 0) {
                // The root bits are taken; the rest of the code and its
                // extra bits come from the second level.
                e = lit[Value(e) + (b.bits & Mask(CodeBits(e)))];
                saved = b.bits;
                FastTake(b, e);
                FastRefill(b);
                if ((e & kLiteral) != 0) {
                    *out++ = static_cast<uint8_t>(Value(e));
                    e = lit[b.bits & Mask(kLitRoot)];
                    continue;
                }
            }
            if ((e & kExceptional) != 0) {
                // The end of the block, or Deflate64 symbol 285 with its code
                // taken (at least 23 bits remain): the rest of that symbol is
                // left to the careful step.
                FastStore(s, b, out);
                return Value(e) == kKindEnd ? FastEnd::kBlockEnd : FastEnd::kLongLength;
            }
        }
        // Length (up to 20 bits, taken) and distance (up to 28 bits): 48 at
        // most since the last refill.
        uint32_t length = Value(e) + static_cast<uint32_t>(LowBits<kBmi2>(saved, e) >> ((e >> 8) & 63));
        uint32_t d = dist[b.bits & Mask(kDistRoot)];
        if ((d & kLink) != 0) {
            FastTake(b, d);
            d = dist[Value(d) + (b.bits & Mask(CodeBits(d)))];
        }
        saved = b.bits;
        FastTake(b, d);
        const uint32_t distance =
            Value(d) + static_cast<uint32_t>(LowBits<kBmi2>(saved, d) >> ((d >> 8) & 63));
        FastRefill(b);
        e = lit[b.bits & Mask(kLitRoot)];  // the next symbol, ahead of the copy
        const uint8_t* src = out - distance;
        if (static_cast<uint32_t>(out - ring) < distance) {
            // The source lies in the older part of the ring, ahead of out.
            // The pieces may read up to 32 bytes past the source run; when
            // that would leave the ring, the exact copy takes the match (out
            // of the loop: the stream is rarely there, and the loop keeps its
            // registers for the common case).
            src += ringSize;
            if (ringEnd - src < static_cast<std::ptrdiff_t>(length) + 32) {
                FastStore(s, b, out);
                *exact = {length, distance};
                return FastEnd::kExactCopy;
            }
        }
        out = CopyFast<!kRing>(out, src, length, distance);
    } while (b.in <= inLimit && out <= outLimit);
    FastStore(s, b, out);
    return FastEnd::kEdge;
}

// Decodes the data of one Huffman block: the fast loop wherever it may run,
// the careful step near the edges. 0 at its end, 12 at end of input.
template <bool kRing, bool kBmi2>
__attribute__((always_inline)) inline int DecodeBlockBody(Stream& s, const uint32_t* lit,
                                                          const uint32_t* dist) {
    for (;;) {
        if (s.inEnd - s.in >= kFastInput && s.winStart + kWindow - s.out >= kFastRoom) {
            Match exact;
            const FastEnd end = FastLoop<kRing, kBmi2>(s, lit, dist, &exact);
            if (end == FastEnd::kBlockEnd) return 0;
            if (end == FastEnd::kLongLength) {
                LongMatchAfterCode(s, dist);
                continue;
            }
            if (end == FastEnd::kExactCopy) {
                CopyMatch(s, exact.length, exact.distance);
                continue;
            }
        }
        const Step step = CarefulSymbol(s, lit, dist);
        if (step == Step::kBlockEnd) return 0;
        if (step == Step::kInputEnd) return 12;
    }
}

template <bool kRing>
int DecodeBlockPlain(Stream& s, const uint32_t* lit, const uint32_t* dist) {
    return DecodeBlockBody<kRing, false>(s, lit, dist);
}

#if defined(__x86_64__)
template <bool kRing>
__attribute__((target("bmi2"))) int DecodeBlockBmi2(Stream& s, const uint32_t* lit,
                                                    const uint32_t* dist) {
    return DecodeBlockBody<kRing, true>(s, lit, dist);
}
bool HaveBmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
}
#else
template <bool kRing>
int DecodeBlockBmi2(Stream& s, const uint32_t* lit, const uint32_t* dist) {
    return DecodeBlockBody<kRing, false>(s, lit, dist);
}
bool HaveBmi2() { return false; }
#endif

int DecodeBlock(Stream& s, const uint32_t* lit, const uint32_t* dist, bool baseline) {
    static const bool haveBmi2 = HaveBmi2();
    const bool bmi2 = haveBmi2 && !baseline;
    if (s.keepTail) {
        return bmi2 ? DecodeBlockBmi2<false>(s, lit, dist) : DecodeBlockPlain<false>(s, lit, dist);
    }
    return bmi2 ? DecodeBlockBmi2<true>(s, lit, dist) : DecodeBlockPlain<true>(s, lit, dist);
}

// Stored block: LEN, NLEN and LEN bytes, starting at a byte boundary.
int StoredBlock(Stream& s) {
    TakeBits(s, s.count & 7);
    // After a lean header fetch the lengths are already buffered; refilling
    // would pull a whole input piece that the data could skip.
    if (s.count < 32) Refill(s);
    const uint32_t len = TakeBits(s, 16);
    const uint32_t nlen = TakeBits(s, 16);
    if (BitsPastEnd(s) > 0) return 12;
    if ((len ^ 0xFFFF) != nlen) return 10;
    uint32_t left = len;
    // Whole bytes still in the bit buffer come first.
    while (left != 0 && s.count >= 8) {
        if (BitsPastEnd(s) > -8) return 12;  // the next byte would be a filler
        PutByte(s, static_cast<uint8_t>(TakeBits(s, 8)));
        --left;
    }
    s.bits &= Mask(s.count);
    while (left != 0) {
        uint8_t* const winEnd = s.winStart + kWindow;
        if (s.in == s.inEnd) {
            if (s.ended) return 12;
            uint32_t room = static_cast<uint32_t>(winEnd - s.out);
            uint32_t want = left < room ? left : room;
            if (want > s.io.inputCapacity) want = s.io.inputCapacity;
            uint32_t got;
            if (len >= 4096 || want == room) {
                // The data of large blocks, whatever part of it is left, and
                // the rest up to the window end are read straight into the
                // window.
                got = s.io.read(s.io.context, s.out, want);
                s.out += got;
                left -= got;
                if (s.out == winEnd) WindowFull(s);
            } else {
                got = s.io.read(s.io.context, s.io.input, s.io.inputCapacity);
                s.in = s.io.input;
                s.inEnd = s.in + got;
            }
            if (got == 0) {
                s.ended = true;
                return 12;
            }
            continue;
        }
        uint32_t n = left;
        if (n > static_cast<uint32_t>(s.inEnd - s.in)) n = static_cast<uint32_t>(s.inEnd - s.in);
        if (n > static_cast<uint32_t>(winEnd - s.out)) n = static_cast<uint32_t>(winEnd - s.out);
        std::memcpy(s.out, s.in, n);
        s.in += n;
        s.out += n;
        left -= n;
        if (s.out == winEnd) WindowFull(s);
    }
    return 0;
}

// Fetches the next block header when a stored block's data ended with a
// read straight into the window, leaving the input buffer and the bit buffer
// empty: only its 5 bytes (the header bits and, for another stored block,
// LEN and NLEN) are read, so that a run of stored blocks never passes
// through the input buffer. Answers false, having read nothing, otherwise;
// the caller then refills as usual.
bool LeanHeader(Stream& s) {
    if (s.in != s.inEnd || s.count != 0 || s.ended) return false;
    uint8_t head[5];
    uint32_t have = 0;
    while (have < 5) {
        const uint32_t got = s.io.read(s.io.context, head + have, 5 - have);
        if (got == 0) break;
        have += got;
    }
    s.bits = 0;
    for (uint32_t i = 0; i < have; ++i) s.bits |= uint64_t{head[i]} << (8 * i);
    s.count = 8 * have;
    if (have < 5) {
        s.ended = true;
        Refill(s);  // zero bytes after the end, counted as usual
    }
    return true;
}

// Dynamic block header: the code-length code, then the literal/length and
// distance code lengths; builds the block's tables into lit and dist.
int DynamicTables(Stream& s, uint32_t* lit, uint32_t* dist) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    Refill(s);
    const uint32_t hlit = TakeBits(s, 5) + 257;
    const uint32_t hdist = TakeBits(s, 5) + 1;
    const uint32_t hclen = TakeBits(s, 4) + 4;
    uint8_t clLengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        Refill(s);
        clLengths[kOrder[i]] = static_cast<uint8_t>(TakeBits(s, 3));
    }
    uint32_t clTable[kClTableSize];
    if (!BuildTable(clLengths, 19, kClSpec, clTable)) return BitsPastEnd(s) > 0 ? 12 : 10;

    uint8_t lengths[288 + 32];
    const uint32_t total = hlit + hdist;
    uint32_t i = 0;
    while (i < total) {
        Refill(s);
        const uint32_t e = clTable[s.bits & Mask(kClRoot)];
        TakeBits(s, DropBits(e));
        const uint32_t symbol = Value(e);
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return BitsPastEnd(s) > 0 ? 12 : 10;
            value = lengths[i - 1];
            repeat = 3 + TakeBits(s, 2);
        } else if (symbol == 17) {
            repeat = 3 + TakeBits(s, 3);
        } else {
            repeat = 11 + TakeBits(s, 7);
        }
        if (repeat > total - i) return BitsPastEnd(s) > 0 ? 12 : 10;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (BitsPastEnd(s) > 0) return 12;
    if (!BuildTable(lengths, hlit, s.method8 ? kLit8Spec : kLit64Spec, lit)) return 10;
    if (!BuildTable(lengths + hlit, hdist, kDistSpec, dist)) return 10;
    return 0;
}

}  // namespace

void Inflater::Setup(const InflateIo& io) {
    Stream& s = s_;
    const bool headWritten = s.headWritten;
    s = Stream{};
    s.io = io;
    s.in = s.inEnd = io.input;
    const bool ring = io.windowCapacity >= kInflateWindowSize + kInflateWindowSlack;
    s.ring = io.window;
    s.ringSize = ring ? 2 * kWindow : kWindow;
    s.ringEnd = s.ring + s.ringSize;
    s.keepTail = !ring;
    // The ring starts in its second half, so that a distance reaching before
    // the first byte meets the same bytes as in a lone window: the buffer's
    // first 64 KB: as the caller gave them, and in the ring cleared again
    // once a stream has written there, so that a stream's bytes never depend
    // on the streams this decoder decoded before it.
    if (ring && headWritten) std::memset(s.ring, 0, kWindow);
    s.winStart = ring ? s.ring + kWindow : s.ring;
    s.out = s.winStart;
}

int Inflater::Inflate(bool method8) {
    Stream& s = s_;
    s.method8 = method8;
    const FixedTables& fixed = Fixed();
    uint32_t got = s.io.read(s.io.context, s.io.input, s.io.inputCapacity);
    if (got == 0) return 0;  // no data at all: nothing is written
    s.in = s.io.input;
    s.inEnd = s.in + got;
    bool afterStored = false;
    for (;;) {
        if (!afterStored || !LeanHeader(s)) Refill(s);
        if (BitsPastEnd(s) + 3 > 0) return 12;
        const uint32_t last = TakeBits(s, 1);
        const uint32_t type = TakeBits(s, 2);
        int r;
        afterStored = type == 0;
        if (type == 0) {
            r = StoredBlock(s);
        } else if (type == 1) {
            r = DecodeBlock(s, method8 ? fixed.lit8 : fixed.lit64, fixed.dist, baseline_);
        } else if (type == 2) {
            r = DynamicTables(s, lit_, dist_);
            if (r == 0) r = DecodeBlock(s, lit_, dist_, baseline_);
        } else {
            r = 11;
        }
        if (r != 0) return r;
        if (last != 0) break;
    }
    s.io.write(s.io.context, s.winStart, static_cast<uint32_t>(s.out - s.winStart));
    return 0;
}
