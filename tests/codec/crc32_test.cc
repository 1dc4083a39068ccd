// CRC-32: the table loop and the fast path against the one-byte rule and zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_impl.h"

namespace {

uint32_t ByteRule(const uint8_t* p, size_t n, uint32_t crc) {
    // The reference rule: one table lookup per byte on a right-shifting register, with no
    // inversion on entry or exit, so callers start from and complement the register themselves.
    for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 99;
    for (auto& b : v) {
        // A linear congruential step seeded with 99 gives the same bytes on every run; each byte
        // takes the top eight bits of the state.
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    return v;
}

TEST(Crc32, KnownValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // Standard CRC-32 of "abc": start from all ones and complement the result. With length 0, the
    // register comes back unchanged.
    EXPECT_EQ(0x352441C2u, ~CrcUpdate(abc, 3, 0xFFFFFFFFu));
    EXPECT_EQ(0x12345678u, CrcUpdate(abc, 0, 0x12345678u));
    EXPECT_EQ(0x77073096u, kCrcTable[1]);
    EXPECT_EQ(0x2D02EF8Du, kCrcTable[255]);
}

// Every way agrees with the byte rule and with zlib for short lengths at
// every alignment and for long ones, from a non-trivial register.
TEST(Crc32, AllPathsAgree) {
    const std::vector<uint8_t> data = Noise(70000);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {255u, 256u, 1000u, 4095u, 4096u, 65536u, 69000u}) lengths.push_back(n);
    for (size_t n : lengths) {
        // Starts 0 to 7 put the data pointer at every offset modulo 8; even the longest length,
        // 69000, fits all eight starts in 70000 bytes.
        for (size_t start = 0; start < 8 && start + n <= data.size(); ++start) {
            const uint8_t* p = data.data() + start;
            const uint32_t u = static_cast<uint32_t>(n);
            const uint32_t want = ByteRule(p, n, 0x9E3779B9u);
            SCOPED_TRACE("length " + std::to_string(n) + ", start " + std::to_string(start));
            ASSERT_EQ(want, CrcUpdateTable(p, u, 0x9E3779B9u));
            ASSERT_EQ(want, CrcUpdate(p, u, 0x9E3779B9u));
            if (CrcFastAvailable()) {
                ASSERT_EQ(want, CrcUpdateFast(p, u, 0x9E3779B9u));
            }
            // zlib's crc32 does the inversions itself, so it matches the complemented register run
            // from all ones.
            ASSERT_EQ(~CrcUpdate(p, u, 0xFFFFFFFFu), crc32(0, p, u));
        }
    }
}

TEST(Crc32, PiecesEqualWhole) {
    const std::vector<uint8_t> data = Noise(100000);
    uint32_t whole = 0xFFFFFFFFu;
    CrcAccumulate(&whole, data.data(), static_cast<uint32_t>(data.size()));
    uint32_t reg = 0xFFFFFFFFu;
    size_t at = 0;
    // Pieces grow 1, 4, 13, 40, ...; the modulo keeps them under 9000 and varies them after that,
    // and the last piece is cut to the bytes left.
    for (uint32_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece % 9000, data.size() - at));
        // The register is copied first because the order in which EXPECT_EQ evaluates its
        // arguments is unspecified, and CrcAccumulate changes reg.
        const uint32_t before = reg;
        EXPECT_EQ(CrcUpdate(data.data() + at, n, before), CrcAccumulate(&reg, data.data() + at, n));
        at += n;
    }
    EXPECT_EQ(whole, reg);
}

}  // namespace
