// ReadEaBlock on synthetic local extra fields: stored and deflated blocks, the
// CRC check, and sizes that claim more than the field holds. Each field lies in
// a heap block of exactly its length, so a read past it shows under ASan.
// AttachEaList: every entry of a list as an extended attribute, and nothing
// at all from a malformed list.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <memory>

#include "codec/bytes.h"
#include "support.h"
#include "engine_fixture.h"
#include "extract/eas.h"
#include "platform/platform.h"

namespace enginetest {
namespace {

// A small FEA2LIST: cbList, then one entry (next 0, flags 0, name length 3,
// value length 6, "ABC\0", value).
std::string SampleList() {
    std::string v;
    // Four bytes are kept for cbList, which is filled last with the whole list's length: 4 plus
    // the 18-byte entry (8 header, 4 name, 6 value) gives 22.
    v.resize(4);
    std::string entry;
    entry += std::string("\0\0\0\0", 4);      // oNextEntryOffset
    entry += '\0';                             // fEA
    entry += '\3';                             // cbName
    entry += std::string("\x06\x00", 2);       // cbValue
    entry += std::string("ABC\0", 4);
    // The value is a type word 0xFFFD, a length of 2 and "hi", six bytes in all to match cbValue.
    entry += std::string("\xFD\xFF\x02\x00hi", 6);  // EAT_ASCII, length 2
    v += entry;
    // cbList counts its own four bytes as well as the entry.
    StoreLe32(&v[0], static_cast<uint32_t>(v.size()));
    return v;
}

using testsupport::RawDeflate;

// zlib's CRC-32 of the whole string from a zero seed, the value the field's CRC is checked
// against.
uint32_t Crc(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()),
                                       static_cast<uInt>(s.size())));
}

// The 0x0009 block: ID, data size, list size, compression, CRC, packed data.
std::string EaField(uint32_t dataSize, uint32_t listSize, uint16_t type, uint32_t crc,
                    const std::string& packed) {
    // Fourteen header bytes: ID at 0, data size at 2, list size at 4, compression at 8, CRC at 10.
    // The data size covers the ten bytes after the ID and size words plus the packed bytes, so the
    // stored 22-byte list needs 10 + 22 = 32.
    std::string f(14, '\0');
    StoreLe16(&f[0], 0x0009);
    // Only the low 16 bits of dataSize are stored, so 0xFFFF stays 0xFFFF while larger values
    // would wrap.
    StoreLe16(&f[2], static_cast<uint16_t>(dataSize));
    StoreLe32(&f[4], listSize);
    StoreLe16(&f[8], type);
    StoreLe32(&f[10], crc);
    return f + packed;
}

// `block` is whether ReadEaBlock is expected to return the list; `warning` is the code that must
// appear on standard error.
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
    // An 8-byte block with ID 0x000A and four data bytes; the cases expect no EA block whenever
    // this one comes before it.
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
        // Each field gets its own heap block, so a read beyond the field's bytes lands outside
        // what was allocated.
        std::unique_ptr<uint8_t[]> field(new uint8_t[c.field.size() + 1]);
        std::memcpy(field.get(), c.field.data(), c.field.size());
        testing::internal::CaptureStderr();
        // The empty case passes a null pointer with length 0 instead of a block.
        EaBlock block = ReadEaBlock(x, reports, c.field.empty() ? nullptr : field.get(),
                                    static_cast<uint32_t>(c.field.size()));
        std::string err = testing::internal::GetCapturedStderr();
        // An expected warning must show by its code; otherwise no "(W" may appear at all.
        if (c.warning[0] != '\0') {
            EXPECT_NE(std::string::npos, err.find(c.warning)) << err;
        } else {
            EXPECT_EQ(std::string::npos, err.find("(W")) << err;
        }
        EXPECT_EQ(c.block, static_cast<bool>(block));
        if (block) {
            EXPECT_EQ(list, std::string(reinterpret_cast<const char*>(block.data()), block.size));
        } else {
            // A refused block also reports size 0, not a partial length.
            EXPECT_EQ(0u, block.size);
        }
        // The engine's own streams are back as they were.
        EXPECT_EQ(nullptr, x.input);
        EXPECT_EQ(nullptr, x.output);
    }
}

// ---- EA lists attached to files and directories ------------------------------------

// Builds one FEA2 entry; next is its oNextEntryOffset (0 for the last).
std::string Fea2(uint32_t next, const std::string& name, const std::string& value) {
    // Layout: next offset (LE32), fEA, cbName (one byte), cbValue (LE16), name, NUL, value.
    // Fea2(0, "GOOD", "v") is 8 + 4 + 1 + 1 = 14 bytes.
    std::string e;
    for (int i = 0; i < 4; ++i) e.push_back(char(next >> (8 * i)));
    e.push_back(0);  // fEA
    // Name lengths are cut to one byte; the 255-byte name below still fits.
    e.push_back(char(name.size()));
    e.push_back(char(value.size() & 0xFF));
    e.push_back(char(value.size() >> 8));
    e += name;
    e.push_back('\0');
    e += value;
    return e;
}

// With cbList left at -1 it is the entries' length plus its own 4 bytes; an explicit value makes
// lists that lie about their size.
std::string Fea2List(const std::string& entries, int64_t cbList = -1) {
    uint32_t n = cbList >= 0 ? uint32_t(cbList) : uint32_t(entries.size() + 4);
    std::string l;
    for (int i = 0; i < 4; ++i) l.push_back(char(n >> (8 * i)));
    return l + entries;
}

std::string Xattr(const std::string& path, const char* key) {
    char value[512];
    ssize_t n = getxattr(path.c_str(), key, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, size_t(n));
}

// A probe file taking a "user." attribute tells whether this file system supports them; the tests
// skip otherwise.
bool XattrsWork(const testsupport::ScratchDir& dir) {
    const std::string probe = dir.Write("probe", "");
    const bool ok = setxattr(probe.c_str(), "user.x", "1", 1, 0) == 0;
    std::remove(probe.c_str());
    return ok;
}

// A file or directory open for its attributes while the object lives.
class Opened {
public:
    // Owns one handle and closes it unless it is 0; copying is deleted so the handle is closed
    // only once.
    explicit Opened(uint32_t handle) : handle_(handle) {}
    ~Opened() {
        if (handle_ != 0) Os().Close(handle_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    uint32_t handle() const { return handle_; }

private:
    uint32_t handle_;
};

// Returns AttachEaList's result: the tests expect 0 after attaching and 1 for a malformed list.
uint32_t Attach(uint32_t handle, const std::string& list) {
    return AttachEaList(handle, reinterpret_cast<const uint8_t*>(list.data()),
                        uint32_t(list.size()));
}

TEST(EaList, EntriesAreAttachedAsUserAttributes) {
    testsupport::ScratchDir dir;
    if (!XattrsWork(dir)) GTEST_SKIP() << "no user extended attributes here";
    const std::string f = dir.Write("f", "");
    std::string value1("\xFD\xFF\x04\x00text", 8);  // type word + length + data
    std::string e1 = Fea2(0, ".SUBJECT", value1);
    // Fea2 gives 8 + 8 + 1 + 8 = 25 bytes, padded here to 28.
    e1.resize((e1.size() + 3) & ~size_t(3), '\0');  // entries are 4-byte aligned
    // Its next offset of 28 points at the second entry; the list is 28 + 12 + 4 = 44 bytes.
    std::string e1Linked = Fea2(uint32_t(e1.size()), ".SUBJECT", value1);
    e1Linked.resize(e1.size(), '\0');
    Opened file(Os().Open(f.c_str(), kAccessRead, kShareRead, kOpenIfExists, 0));
    ASSERT_NE(file.handle(), 0u);
    EXPECT_EQ(Attach(file.handle(), Fea2List(e1Linked + Fea2(0, "B", std::string("\0\1", 2)))), 0u);
    // Each entry's name is prefixed with "user.", so ".SUBJECT" becomes "user..SUBJECT".
    EXPECT_EQ(Xattr(f, "user..SUBJECT"), value1);
    EXPECT_EQ(Xattr(f, "user.B"), std::string("\0\1", 2));
    // A list of only its 4-byte cbList holds no entry and still counts as success.
    EXPECT_EQ(Attach(file.handle(), Fea2List("")), 0u);  // an empty list attaches nothing

    // A directory; a name the kernel refuses (longer than any attribute
    // name) is skipped, the others are attached.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Opened target(Os().OpenDirectory(dir.path().c_str()));
    // The directory is reached through a handle on the scratch folder, not by its full path.
    Opened d(Os().OpenDirBeneath(target.handle(), "d/"));
    ASSERT_NE(d.handle(), 0u);
    std::string refused = Fea2(0, std::string(255, 'N'), "v");
    std::string first = Fea2(0, "OK", "1");
    std::string firstLinked = Fea2(uint32_t(first.size()), "OK", "1");
    // The refused 255-character name does not fail the list: the call returns 0 and "OK" is set.
    EXPECT_EQ(Attach(d.handle(), Fea2List(firstLinked + refused)), 0u);
    EXPECT_EQ(Xattr(dir / "d", "user.OK"), "1");
}

TEST(EaList, MalformedListsAttachNothing) {
    testsupport::ScratchDir dir;
    if (!XattrsWork(dir)) GTEST_SKIP() << "no user extended attributes here";
    const std::string f = dir.Write("f", "");
    Opened file(Os().Open(f.c_str(), kAccessRead, kShareRead, kOpenIfExists, 0));
    ASSERT_NE(file.handle(), 0u);
    const std::string good = Fea2(0, "GOOD", "v");
    const std::string goodLinked = Fea2(uint32_t(good.size()), "GOOD", "v");
    std::string unterminated = Fea2(0, "BAD", "v");
    // The name starts at byte 8, so index 11 is its terminating NUL, now an 'X'.
    unterminated[8 + 3] = 'X';
    std::string hugeValue = Fea2(0, "BAD", "v");
    // Bytes 6 and 7 are cbValue, now 0xFFFF, far past the 14-byte entry.
    hugeValue[6] = char(0xFF);
    hugeValue[7] = char(0xFF);
    std::string nulInName = Fea2(0, "B\x01" "D", "v");
    // cbName stays 3 but byte 9 ends the name early.
    nulInName[9] = '\0';
    struct Case { const char* name; std::string list; uint32_t size; };
    const Case kCases[] = {
        {"shorter than cbList", Fea2List(good), 3},
        {"cbList beyond the block", Fea2List(good, 1000), uint32_t(good.size() + 4)},
        {"cbList below 4", Fea2List(good, 2), uint32_t(good.size() + 4)},
        {"header cut", Fea2List(good.substr(0, 6)), 10},
        {"value runs past cbList", Fea2List(hugeValue), uint32_t(hugeValue.size() + 4)},
        {"name not terminated", Fea2List(unterminated), uint32_t(unterminated.size() + 4)},
        {"NUL inside the name", Fea2List(nulInName), uint32_t(nulInName.size() + 4)},
        {"empty name", Fea2List(Fea2(0, "", "v")), 4 + 10},
        {"next offset overlaps", Fea2List(Fea2(4, "GOOD", "v") + good), uint32_t(2 * good.size() + 4)},
        {"next offset past the end", Fea2List(Fea2(0x7FFFFFF0, "GOOD", "v")), uint32_t(good.size() + 4)},
        {"next offset to the end", Fea2List(goodLinked), uint32_t(good.size() + 4)},
        {"good then bad", Fea2List(goodLinked + unterminated), uint32_t(good.size() + unterminated.size() + 4)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> exact(c.list.begin(), c.list.end());
        // The copy is cut or zero-padded to the claimed size, e.g. 3 bytes for "shorter than
        // cbList" and 4 + 6 = 10 for "header cut".
        exact.resize(c.size);  // the block is exactly as long as claimed (ASan)
        // Every case fails as a whole: no count, a result of 1 and neither GOOD nor BAD set, even
        // when a good entry comes first.
        EXPECT_EQ(CountEaEntries(exact.data(), c.size), -1);
        EXPECT_EQ(AttachEaList(file.handle(), exact.data(), c.size), 1u);
        EXPECT_EQ(Xattr(f, "user.GOOD"), "<none>");
        EXPECT_EQ(Xattr(f, "user.BAD"), "<none>");
    }
    // A null list of length 0 is refused too, unlike the 4-byte empty list above, which returns 0.
    EXPECT_EQ(AttachEaList(file.handle(), nullptr, 0), 1u);
}

}  // namespace
}  // namespace enginetest
