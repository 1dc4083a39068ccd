// Traditional ZIP decryption against a member that zip -P encrypted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "codec/crypt.h"
#include "support.h"

namespace {

TEST(Crypt, EmptyPasswordKeepsInitialKeys) {
    ZipKeys keys;
    keys.Init("");
    // An empty password leaves the three keys at their fixed starting constants, and Wipe sets all
    // three to zero.
    EXPECT_EQ(0x12345678u, keys.state().key0);
    EXPECT_EQ(0x23456789u, keys.state().key1);
    EXPECT_EQ(0x34567890u, keys.state().key2);
    keys.Wipe();
    EXPECT_EQ(0u, keys.state().key0 | keys.state().key1 | keys.state().key2);
}

struct Encrypted {
    // The 12-byte encryption header that comes before the encrypted data.
    std::vector<uint8_t> header;  // 12 bytes
    std::vector<uint8_t> data;
    uint32_t crc;
    uint16_t time;
    uint16_t flags;
};

// Stores one file with zip -P (no compression) and returns its member.
bool ZipEncrypt(const std::string& plain, const char* password, Encrypted* e) {
    testsupport::ScratchDir dir;
    dir.Write("p.txt", plain);
    testsupport::RunOptions options;
    options.workDir = dir.path();
    // -0 stores without compression, so the encrypted data is exactly as long as the plain text.
    if (testsupport::RunProgram("zip", {"-q", "-0", "-P", password, "z.zip", "p.txt"}, options)
            .exitCode != 0)
        return false;
    const std::string bytes = dir.Read("z.zip");
    const std::vector<uint8_t> z(bytes.begin(), bytes.end());
    // A local file header is 30 bytes before its name and extra field.
    if (z.size() < 30) return false;
    auto le16 = [&](size_t at) { return static_cast<uint32_t>(z[at] | (z[at + 1] << 8)); };
    auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
    if (le32(0) != 0x04034b50) return false;
    // In the local header, the flags are at 6, the modification time at 10, the CRC at 14, and the
    // name and extra lengths at 26 and 28.
    e->flags = static_cast<uint16_t>(le16(6));
    e->time = static_cast<uint16_t>(le16(10));
    e->crc = le32(14);
    const size_t start = 30 + le16(26) + le16(28);
    e->header.assign(z.begin() + static_cast<long>(start), z.begin() + static_cast<long>(start + 12));
    e->data.assign(z.begin() + static_cast<long>(start + 12),
                   z.begin() + static_cast<long>(start + 12 + plain.size()));
    return true;
}

TEST(Crypt, DecryptsZipMember) {
    if (!testsupport::ProgramAvailable("zip")) GTEST_SKIP() << "zip not installed";
    std::string plain;
    for (int i = 0; i < 3000; ++i) plain += static_cast<char>('A' + (i * 7) % 26);
    Encrypted e;
    ASSERT_TRUE(ZipEncrypt(plain, "s3cret", &e));
    // Flag bit 0 marks the member as encrypted.
    ASSERT_EQ(1, e.flags & 1);
    // CRC-less members (bit 3) check the time's high byte instead.
    const uint8_t check = (e.flags & 8) != 0 ? static_cast<uint8_t>(e.time >> 8)
                                             : static_cast<uint8_t>(e.crc >> 24);
    // The keys carry over between DecryptBuffer calls, so 1, 5 and 100 byte pieces must give the
    // same result as one 3000-byte pass.
    for (uint32_t piece : {1u, 5u, 100u, 3000u}) {  // chunked equals whole
        std::vector<uint8_t> h = e.header, d = e.data;
        ZipKeys keys;
        keys.DecryptHeader("s3cret", h.data());
        // The decrypted header's last byte is the check byte chosen above.
        EXPECT_EQ(check, h[11]);
        for (uint32_t at = 0; at < d.size(); at += piece)
            keys.DecryptBuffer(d.data() + at, std::min<uint32_t>(piece, static_cast<uint32_t>(d.size()) - at));
        EXPECT_EQ(plain, std::string(d.begin(), d.end())) << "pieces of " << piece;
        EXPECT_EQ(e.crc, ~CrcUpdate(d.data(), static_cast<uint32_t>(d.size()), 0xFFFFFFFFu));
    }
    std::vector<uint8_t> h = e.header;
    ZipKeys keys;
    // A different password gives different keys, so the data does not decrypt to the plain text.
    keys.DecryptHeader("wrong", h.data());
    std::vector<uint8_t> d = e.data;
    keys.DecryptBuffer(d.data(), static_cast<uint32_t>(d.size()));
    EXPECT_NE(plain, std::string(d.begin(), d.end()));
}

}  // namespace
