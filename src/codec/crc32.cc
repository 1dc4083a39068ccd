// CRC-32 of the ZIP format (reflected, polynomial 0xEDB88320).
//
// Two ways, same register: a table loop that takes eight bytes per pass
// (slice-by-8), and on processors with carry-less multiplication a folding
// loop that takes 64 bytes per pass. The folding constants are derived below
// from the polynomial at compile time rather than written out.
#include "codec/crc32.h"

#include <cstring>

#include "codec/crc32_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORSFX_CRC_CLMUL 1
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "loads below assume little-endian");

const uint32_t kCrcTable[256] = {
    0x00000000, 0x77073096, 0xEE0E612C, 0x990951BA, 0x076DC419, 0x706AF48F,
    0xE963A535, 0x9E6495A3, 0x0EDB8832, 0x79DCB8A4, 0xE0D5E91E, 0x97D2D988,
    0x09B64C2B, 0x7EB17CBD, 0xE7B82D07, 0x90BF1D91, 0x1DB71064, 0x6AB020F2,
    0xF3B97148, 0x84BE41DE, 0x1ADAD47D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C7,
    0x136C9856, 0x646BA8C0, 0xFD62F97A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9,
    0xFA0F3D63, 0x8D080DF5, 0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2677172,
    0x3C03E4D1, 0x4B04D447, 0xD20D85FD, 0xA50AB56B, 0x35B5A8FA, 0x42B2986C,
    0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C75, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D75180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423,
    0xCFBA9599, 0xB8BDA50F, 0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924,
    0x2F6F7C87, 0x58684C11, 0xC1611DAB, 0xB6662D3D, 0x76DC4190, 0x01DB7106,
    0x98D220BC, 0xEFD5102A, 0x71B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x7807C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x7F6A0DBB, 0x086D3D2D,
    0x91646C97, 0xE6635C01, 0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E,
    0x6C0695ED, 0x1B01A57B, 0x8208F4C1, 0xF50FC457, 0x65B0D9C6, 0x12B7E950,
    0x8BBEB8EA, 0xFCB9887C, 0x62DD1DDF, 0x15DA2D49, 0x8CD37CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0074, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D7,
    0xA4D1C46D, 0xD3D6F4FB, 0x4369E96A, 0x346ED9FC, 0xAD678846, 0xDA60B8D0,
    0x44042D73, 0x33031DE5, 0xAA0A4C5F, 0xDD0D7CC9, 0x5005713C, 0x270241AA,
    0xBE0B1010, 0xC90C2086, 0x5768B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC7D7A8B4, 0x59B33D17, 0x2EB40D81,
    0xB7BD5C3B, 0xC0BA6CAD, 0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x74B1D29A,
    0xEAD54739, 0x9DD277AF, 0x04DB2615, 0x73DC1683, 0xE3630B12, 0x94643B84,
    0x0D6D6A3E, 0x7A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE27, 0x7D079EB1,
    0xF00F9344, 0x8708A3D2, 0x1E01F268, 0x6906C2FE, 0xF762575D, 0x806567CB,
    0x196C3671, 0x6E6B06E7, 0xFED41B76, 0x89D32BE0, 0x10DA7A5A, 0x67DD4ACC,
    0xF9B9DF6F, 0x8EBEEFF9, 0x17B7BE43, 0x60B08ED5, 0xD6D6A3E8, 0xA1D1937E,
    0x38D8C2C4, 0x4FDFF252, 0xD1BB67F1, 0xA6BC5767, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41047A60, 0xDF60EFC3, 0xA867DF55,
    0x316E8EEF, 0x4669BE79, 0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236,
    0xCC0C7795, 0xBB0B4703, 0x220216B9, 0x5505262F, 0xC5BA3BBE, 0xB2BD0B28,
    0x2BB45A92, 0x5CB36A04, 0xC2D7FFA7, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x756AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F,
    0x72076785, 0x05005713, 0x95BF4A82, 0xE2B87A14, 0x7BB12BAE, 0x0CB61B38,
    0x92D28E9B, 0xE5D5BE0D, 0x7CDCEFB7, 0x0BDBDF21, 0x86D3D2D4, 0xF1D4E242,
    0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB077E1, 0x18B74777,
    0x88085AE6, 0xFF0F6A70, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69,
    0x616BFFD3, 0x166CCF45, 0xA00AE278, 0xD70DD2EE, 0x4E048354, 0x3903B3C2,
    0xA7672661, 0xD06016F7, 0x4969474D, 0x3E6E77DB, 0xAED16A4A, 0xD9D65ADC,
    0x40DF0B66, 0x37D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x47B2CF7F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD70693,
    0x54DE5729, 0x23D967BF, 0xB3667A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94,
    0xB40BBE37, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,
};

namespace {

// kSlices[k][b]: the register change of byte b followed by k zero bytes.
struct SliceTables {
    uint32_t t[8][256];
};

constexpr uint32_t ByteStep(uint32_t c) {
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

constexpr SliceTables MakeSlices() {
    SliceTables s{};
    for (uint32_t b = 0; b < 256; ++b) s.t[0][b] = ByteStep(b);
    for (int k = 1; k < 8; ++k) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t prev = s.t[k - 1][b];
            s.t[k][b] = (prev >> 8) ^ s.t[0][prev & 0xFF];
        }
    }
    return s;
}

constexpr SliceTables kSlices = MakeSlices();
static_assert(kSlices.t[0][1] == 0x77073096u && kSlices.t[0][255] == 0x2D02EF8Du);

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint32_t CrcUpdateTable(const uint8_t* p, uint32_t length, uint32_t crc) {
    const auto& t = kSlices.t;
    for (; length >= 8; length -= 8, p += 8) {
        uint32_t lo = Load32(p) ^ crc;
        uint32_t hi = Load32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
              t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
              t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; length != 0; --length) crc = kCrcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef VORSFX_CRC_CLMUL
namespace {

// x^n mod P, P = x^32 + 0x04C11DB7 (normal bit order, bit i = x^i).
constexpr uint64_t XPowMod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if ((r >> 32) != 0) r ^= 0x104C11DB7ull;
    }
    return r;
}

constexpr uint64_t Reverse32(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1) << (31 - i);
    return r;
}

// In the reflected domain a 16-byte block X splits into H (low quadword, the
// higher powers) and L (high quadword): X = H*x^64 + L. Moving X forward by
// F bits needs H*x^(F+64) + L*x^F mod P. A carry-less product of two reflected
// values comes out multiplied by x once more, so the constants are x^(F+63)
// and x^(F-1), each reflected into the upper half of a quadword.
constexpr uint64_t FoldConstant(int power) { return Reverse32(XPowMod(power)) << 32; }

struct FoldPair {
    uint64_t forHigh, forLow;
};
constexpr FoldPair kFold512{FoldConstant(512 + 63), FoldConstant(512 - 1)};
constexpr FoldPair kFold128{FoldConstant(128 + 63), FoldConstant(128 - 1)};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

__attribute__((target("pclmul,sse2")))
uint32_t CrcUpdateFast(const uint8_t* p, uint32_t length, uint32_t crc) {
    if (length < 64) return CrcUpdateTable(p, length, crc);
    // The register enters as the first four message bytes XORed with it.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load128(p + 16);
    __m128i x2 = Load128(p + 32);
    __m128i x3 = Load128(p + 48);
    p += 64;
    length -= 64;
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.forLow),
                                        static_cast<long long>(kFold512.forHigh));
    for (; length >= 64; length -= 64, p += 64) {
        x0 = _mm_xor_si128(Fold(x0, k512), Load128(p));
        x1 = _mm_xor_si128(Fold(x1, k512), Load128(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k512), Load128(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k512), Load128(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.forLow),
                                        static_cast<long long>(kFold128.forHigh));
    x0 = _mm_xor_si128(Fold(x0, k128), x1);
    x0 = _mm_xor_si128(Fold(x0, k128), x2);
    x0 = _mm_xor_si128(Fold(x0, k128), x3);
    for (; length >= 16; length -= 16, p += 16) x0 = _mm_xor_si128(Fold(x0, k128), Load128(p));
    // x0 is congruent to everything so far; its 16 bytes fed from a zero
    // register give the register.
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x0);
    return CrcUpdateTable(p, length, CrcUpdateTable(rest, 16, 0));
}

bool CrcFastAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse2") != 0;
    }();
    return available;
}
#else
uint32_t CrcUpdateFast(const uint8_t* p, uint32_t length, uint32_t crc) {
    return CrcUpdateTable(p, length, crc);
}
bool CrcFastAvailable() { return false; }
#endif

uint32_t CrcUpdate(const uint8_t* p, uint32_t length, uint32_t crc) {
    if (length >= 64 && CrcFastAvailable()) return CrcUpdateFast(p, length, crc);
    return CrcUpdateTable(p, length, crc);
}

uint32_t CrcAccumulate(uint32_t* reg, const uint8_t* p, uint32_t length) {
    *reg = CrcUpdate(p, length, *reg);
    return *reg;
}
