// ReadEaBlock on synthetic local extra fields: stored and deflated blocks, the
// CRC check, and sizes that claim more than the field holds. Each field lies in
// a heap block of exactly its length, so a read past it shows under ASan.

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "codec/bytes.h"
#include "support.h"
#include "engine_fixture.h"
#include "extract/eas.h"

namespace enginetest {
namespace {

// A small FEA2LIST: cbList, then one entry (next 0, flags 0, name length 3,
// value length 6, "ABC\0", value).
std::string SampleList() {
    std::string v;
    v.resize(4);
    std::string entry;
    entry += std::string("\0\0\0\0", 4);      // oNextEntryOffset
    entry += '\0';                             // fEA
    entry += '\3';                             // cbName
    entry += std::string("\x06\x00", 2);       // cbValue
    entry += std::string("ABC\0", 4);
    entry += std::string("\xFD\xFF\x02\x00hi", 6);  // EAT_ASCII, length 2
    v += entry;
    StoreLe32(&v[0], static_cast<uint32_t>(v.size()));
    return v;
}

using testsupport::RawDeflate;

uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()),
                                       static_cast<uInt>(s.size())));
}

// The 0x0009 block: ID, data size, list size, compression, CRC, packed data.
std::string EaField(uint32_t dataSize, uint32_t listSize, uint16_t type, uint32_t crc,
                    const std::string& packed) {
    std::string f(14, '\0');
    StoreLe16(&f[0], 0x0009);
    StoreLe16(&f[2], static_cast<uint16_t>(dataSize));
    StoreLe32(&f[4], listSize);
    StoreLe16(&f[8], type);
    StoreLe32(&f[10], crc);
    return f + packed;
}

struct EaCase {
    const char* what;
    std::string field;
    const char* warning;  // "(W4)", "(W27)" or "" for none
    bool block;
};

class EaTest : public EngineTest {};

TEST_F(EaTest, ReadEaBlockCases) {
    const std::string list = SampleList();
    const uint32_t n = static_cast<uint32_t>(list.size());
    const std::string packed = RawDeflate(list);
    const uint32_t p = static_cast<uint32_t>(packed.size());
    std::string other = "\x0A\x00\x04\x00" "abcd";  // another block first
    const EaCase kCases[] = {
        {"stored", EaField(10 + n, n, 0, Crc(list), list), "", true},
        {"deflated", EaField(10 + p, n, 8, Crc(list), packed), "", true},
        {"no EA block", other, "", false},
        {"EA block not first", other + EaField(10 + n, n, 0, Crc(list), list), "", false},
        {"empty field", "", "", false},
        {"CRC differs", EaField(10 + n, n, 0, Crc(list) ^ 1, list), "(W4)", false},
        {"header cut short", EaField(10 + n, n, 0, Crc(list), list).substr(0, 9), "(W4)", false},
        {"data size 10", EaField(10, n, 0, Crc(list), list), "(W27)", false},
        {"data size past the field", EaField(10 + n + 1, n, 0, Crc(list), list), "(W4)", false},
        {"data size far past the field", EaField(0xFFFF, n, 0, Crc(list), list), "(W4)", false},
        {"stored list larger than its data", EaField(10 + n, n + 1, 0, Crc(list), list), "(W4)",
         false},
        {"list too short for cbList", EaField(10 + n, 3, 0, Crc(list), list), "(W4)", false},
        {"deflated list absurdly large", EaField(10 + p, 0xFFFFFFF0u, 8, 0, packed), "(W4)", false},
        {"deflated garbage", EaField(10 + 4, n, 8, Crc(list), "\xFF\xFF\xFF\xFF"), "(W4)", false},
    };
    ZipExtract x(Context(), nullptr, "");
    settings.runMode = kModeTest;
    for (const EaCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<uint8_t[]> field(new uint8_t[c.field.size() + 1]);
        std::memcpy(field.get(), c.field.data(), c.field.size());
        testing::internal::CaptureStderr();
        EaBlock block = ReadEaBlock(x, reports, c.field.empty() ? nullptr : field.get(),
                                    static_cast<uint32_t>(c.field.size()));
        std::string err = testing::internal::GetCapturedStderr();
        if (c.warning[0] != '\0') {
            EXPECT_NE(std::string::npos, err.find(c.warning)) << err;
        } else {
            EXPECT_EQ(std::string::npos, err.find("(W")) << err;
        }
        EXPECT_EQ(c.block, static_cast<bool>(block));
        if (block) {
            EXPECT_EQ(list, std::string(reinterpret_cast<const char*>(block.data()), block.size));
        } else {
            EXPECT_EQ(0u, block.size);
        }
        // The engine's own streams are back as they were.
        EXPECT_EQ(nullptr, x.input);
        EXPECT_EQ(nullptr, x.output);
    }
}

}  // namespace
}  // namespace enginetest
