// Reading archives: the end record search, the central directory in chunks,
// local headers, and damaged or hostile archives ending in their numbered
// archive errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/directory.h"
#include "archive/zipfile.h"
#include "damaged_archives.h"
#include "support.h"
#include "zip_builder.h"

namespace {

using testzip::Build;
using testzip::Member;

// Archive errors exit with number + 149, which a POSIX parent sees modulo 256.
int ExitFor(int archiveError) { return (archiveError + 149) & 0xFF; }

class ArchiveTest : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes, const char* name = "a.zip") {
        return scratch_.Write(name, bytes);
    }

    // Opens the archive at path and reads its directory; answers the object.
    static void Open(VxZipFile& zf, const std::string& path) {
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
        ASSERT_EQ(1, OpenNextArchive(zf));
        ReadDirectory(zf);
    }

    static std::string EntryName(const ZipEntry* e) { return std::string(e->Name(), e->NameLength()); }

    testsupport::ScratchDir scratch_;
    const std::string& dir_ = scratch_.path();
};

TEST_F(ArchiveTest, ReadsEntriesInDirectoryOrderBehindAPrefix) {
    std::vector<Member> members = {{.name = "B.TXT", .data = "bee"},
                                   {.name = "A/C.TXT", .data = "sea"},
                                   {.name = "EMPTY", .data = ""}};
    std::string path = Write(Build(members, "hello comment", std::string(5000, 'x')).bytes);
    VxZipFile zf;
    Open(zf, path);
    ASSERT_EQ(3u, zf.entryCount);
    EXPECT_EQ("B.TXT", EntryName(zf.entries[0]));
    EXPECT_EQ("A/C.TXT", EntryName(zf.entries[1]));
    EXPECT_EQ("EMPTY", EntryName(zf.entries[2]));
    EXPECT_EQ("hello comment", std::string(zf.Comment(), zf.CommentLength()));
    EXPECT_STREQ("a.zip", std::strrchr(zf.name, '/') + 1);

    // The member's data follows its local header; the extra field is kept.
    uint32_t at = SeekMemberData(zf, zf.entries[1]);
    char data[3];
    ASSERT_EQ(3u, ReadArchive(zf, data, 3));
    EXPECT_EQ("sea", std::string(data, 3));
    EXPECT_GT(at, 5000u);
    CloseArchive(zf);
    EXPECT_EQ(nullptr, zf.stream);
    EXPECT_EQ(0, OpenNextArchive(zf));  // one archive a run
}

TEST_F(ArchiveTest, EmptyEndRecordHasNoEntries) {
    std::string path = Write(Build({}).bytes);
    VxZipFile zf;
    Open(zf, path);
    EXPECT_EQ(0u, zf.entryCount);
    EXPECT_EQ(nullptr, zf.entries);
    EXPECT_EQ(nullptr, zf.chunks);
}

TEST_F(ArchiveTest, LongCommentMakesTheSearchStepBack) {
    std::string comment;
    for (int i = 0; i < 3000; ++i) comment += static_cast<char>('a' + i % 26);
    std::string path = Write(Build({{.name = "X", .data = "1"}}, comment).bytes);
    VxZipFile zf;
    Open(zf, path);
    EXPECT_EQ(1u, zf.entryCount);
    EXPECT_EQ(comment, std::string(zf.Comment(), zf.CommentLength()));
}

TEST_F(ArchiveTest, LargeDirectoryIsReadInChunksWithTheCutHeaderReadAgain) {
    // 1500 headers of 46 + 40 + 8 bytes: about 141,000 bytes of directory, so
    // chunk boundaries fall inside headers.
    std::vector<Member> members;
    for (int i = 0; i < 1500; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "DIR/%035d.TXT", i);
        members.push_back({.name = name, .data = "", .centralExtra = std::string(8, '\x55')});
    }
    testzip::Built b = Build(members, "", "", "\x01\x02garbage");  // and stray bytes
    ASSERT_GT(b.directorySize, 2u * kMaxChunk);
    std::string path = Write(b.bytes);
    VxZipFile zf;
    Open(zf, path);
    ASSERT_EQ(1500u, zf.entryCount);
    for (uint32_t i = 0; i < 1500; ++i) {
        ASSERT_EQ(members[i].name, EntryName(zf.entries[i])) << i;
    }
}

// Headers of 300 bytes put every chunk's end 268 bytes into a header, deep in
// its comment or extra field, which here is nothing but central-header
// signatures: the header cut there is still found where it starts.
TEST_F(ArchiveTest, SignatureBytesInTheTailOfACutHeaderAreNotAHeader) {
    std::string signatures;
    for (int i = 0; i < 61; ++i) signatures += "PK\x01\x02";  // 244 bytes
    struct Case {
        const char* what;
        bool inExtra;
    };
    for (const Case& c : {Case{"comment", false}, Case{"extra field", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<Member> members;
        for (int i = 0; i < 500; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%09d", i);
            Member m{.name = name, .data = ""};
            (c.inExtra ? m.centralExtra : m.comment) = signatures;
            members.push_back(m);
        }
        testzip::Built b = Build(members);
        ASSERT_EQ(500u * 300u, b.directorySize);
        ASSERT_EQ(268u, kMaxChunk % 300u);
        std::string path = Write(b.bytes);
        VxZipFile zf;
        Open(zf, path);
        ASSERT_EQ(500u, zf.entryCount);
        for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(members[i].name, EntryName(zf.entries[i])) << i;
    }
}

TEST_F(ArchiveTest, DamagedArchivesEndWithTheirArchiveError) {
    for (const testzip::Damage& d : testzip::kDamage) {
        SCOPED_TRACE(d.name);
        std::string path = Write(d.make(""));
        EXPECT_EXIT(
            {
                VxZipFile zf;
                Open(zf, path);
                std::exit(0);
            },
            ::testing::ExitedWithCode(ExitFor(d.error)), "");
    }
}

// Sizes, offsets and the directory's place from Zip64 blocks and the Zip64
// end record, behind a prefix; an end record whose own values do is read as
// it is, whatever stands beside it.
TEST_F(ArchiveTest, Zip64ValuesAreReadWhereTheHeadersLeaveThem) {
    using testzip::Built;
    const std::string prefix(3000, 'x');
    const std::vector<Member> plain = {{.name = "A", .data = "alpha"}, {.name = "B", .data = "bravo!"}};
    const Built layout = Build(plain, "", prefix);
    // Every value of A in its block; B leaves only its offset there.
    std::vector<Member> members = plain;
    members[0].versionNeeded = 45;
    members[0].centralExtra = testzip::Zip64Block({5, 5, layout.localOffsets[0]}) +
                              std::string(4, '\0');  // and the disk, in 4 bytes
    members[0].centralExtra[2] = 28;
    members[1].centralExtra = std::string("\x09\x00\x01\x00z", 5) +  // another block first
                              testzip::Zip64Block({layout.localOffsets[1]});
    Built b = Build(members, "", prefix);
    testzip::Patch(b.bytes, b.centralOffsets[0] + 20, 0xFFFFFFFF);
    testzip::Patch(b.bytes, b.centralOffsets[0] + 24, 0xFFFFFFFF);
    testzip::Patch(b.bytes, b.centralOffsets[0] + 34, 0xFFFF, 2);
    for (uint32_t c : b.centralOffsets) testzip::Patch(b.bytes, c + 42, 0xFFFFFFFF);

    std::string streamed = Build(plain, "", prefix).bytes;  // a broken Zip64 end beside real values
    streamed.insert(streamed.size() - 22, "PK\x06\x07" + std::string(16, '\xEE'));
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"Zip64 end record", testzip::WithZip64End(b)},
                          Case{"Zip64 end record for the disks only",
                               testzip::WithZip64End(b, {2, b.directorySize, b.directoryOffset, 44, 0, true})},
                          Case{"locator beside real values", streamed}}) {
        SCOPED_TRACE(c.what);
        std::string path = Write(c.bytes);
        VxZipFile zf;
        Open(zf, path);
        ASSERT_EQ(2u, zf.entryCount);
        for (uint32_t i = 0; i < 2; ++i) {
            const ZipEntry* e = zf.entries[i];
            EXPECT_EQ(layout.localOffsets[i], e->LocalHeaderOffset64());
            EXPECT_EQ(plain[i].data.size(), e->CompressedSize64());
            EXPECT_EQ(plain[i].data.size(), e->UncompressedSize64());
            EXPECT_EQ(0u, e->DiskStart32());
            SeekMemberData(zf, e);
            std::string data(plain[i].data.size(), '\0');
            ASSERT_EQ(data.size(), ReadArchive(zf, data.data(), static_cast<uint32_t>(data.size())));
            EXPECT_EQ(plain[i].data, data);
        }
    }
}

// A member made for the Zip64 version: a Zip64 block in its local header
// must hold the sizes the header leaves to it, and its data descriptor takes
// 8-byte sizes. Members made for older versions are read as they always were.
TEST_F(ArchiveTest, LocalZip64BlockOfAZip64Member) {
    struct Case {
        const char* what;
        uint16_t version;
        std::string localExtra;
        uint16_t flags;
        int error;  // 0: read
    };
    const std::string sizes = testzip::Zip64Block({4, 4});
    const Case kCases[] = {
        {"both sizes", 45, sizes, 0, 0},
        {"one size for two", 45, testzip::Zip64Block({4}), 0, 154},
        {"one size for two, version 2.0", 20, testzip::Zip64Block({4}), 0, 0},
        {"12-byte descriptor, then the next header", 45, sizes, 8, 154},
        {"12-byte descriptor, version 2.0", 20, sizes, 8, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Member m{.name = "A", .data = "data", .flags = c.flags, .versionNeeded = c.version,
                 .localExtra = c.localExtra};
        testzip::Built b = Build({m, {.name = "B", .data = "next"}});
        testzip::Patch(b.bytes, b.localOffsets[0] + 18, 0xFFFFFFFF);
        testzip::Patch(b.bytes, b.localOffsets[0] + 22, 0xFFFFFFFF);
        std::string path = Write(b.bytes);
        EXPECT_EXIT(
            {
                VxZipFile zf;
                Open(zf, path);
                for (uint32_t i = 0; i < zf.entryCount; ++i) SeekMemberData(zf, zf.entries[i]);
                std::exit(0);
            },
            ::testing::ExitedWithCode(c.error == 0 ? 0 : ExitFor(c.error)), "");
    }
}

TEST_F(ArchiveTest, LocalHeaderCrcIsCheckedUnlessADescriptorFollows) {
    Member withDescriptor{.name = "D", .data = "data", .flags = 8, .zeroLocalCrc = true};
    Member without{.name = "N", .data = "data", .zeroLocalCrc = true};
    std::string path = Write(Build({withDescriptor, without}).bytes);
    VxZipFile zf;
    Open(zf, path);
    SeekMemberData(zf, zf.entries[0]);  // passes
    EXPECT_EXIT(SeekMemberData(zf, zf.entries[1]), ::testing::ExitedWithCode(ExitFor(154)), "");
}

// Members whose local headers, data and data descriptors share bytes with one
// another or with the central directory end in error 154 before any member
// is read; where only a local header shows it, when that header is read.
TEST_F(ArchiveTest, OverlappingMembersAreError154) {
    using testzip::Built;
    using testzip::Patch;
    struct Case {
        const char* what;
        void (*patch)(Built& b);
        int error;       // 0: no report
        bool directory;  // the report comes while the directory is read
    };
    const Case kCases[] = {
        {"as built", [](Built&) {}, 0, false},
        {"two entries share one local header",
         [](Built& b) { Patch(b.bytes, b.centralOffsets[2] + 42, b.localOffsets[0]); }, 154, true},
        {"data reach into the next local header",
         [](Built& b) { Patch(b.bytes, b.centralOffsets[0] + 20, 120); }, 154, true},
        {"data reach into the central directory",
         [](Built& b) { Patch(b.bytes, b.centralOffsets[2] + 20, 4); }, 154, true},
        {"the first entry's data descriptor reaches the next header",
         [](Built& b) { Patch(b.bytes, b.centralOffsets[1] + 42, b.localOffsets[1] - 14); }, 154,
         true},
        {"a local extra field reaches the next member",
         [](Built& b) { Patch(b.bytes, b.localOffsets[1] + 28, 6, 2); }, 154, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A prefix, a streamed member with its descriptor and a local extra
        // field longer than the central one: none of them is an overlap.
        Member a{.name = "A", .data = std::string(100, 'a'), .flags = 8,
                 .localExtra = std::string("\x09\x00\x02\x00xy", 6)};
        Member b{.name = "B", .data = "bee"};
        Member s{.name = "C", .data = "sea"};
        Built built = Build({a, b, s}, "", std::string(100, 'x'));
        c.patch(built);
        std::string path = Write(built.bytes);
        auto read = [&](bool members) {
            VxZipFile zf;
            Open(zf, path);
            for (uint32_t i = 0; members && i < zf.entryCount; ++i) SeekMemberData(zf, zf.entries[i]);
        };
        if (c.error == 0) {
            read(true);
            continue;
        }
        EXPECT_EXIT((read(false), std::exit(0)),
                    ::testing::ExitedWithCode(c.directory ? ExitFor(c.error) : 0), "");
        EXPECT_EXIT((read(true), std::exit(0)), ::testing::ExitedWithCode(ExitFor(c.error)), "");
    }
}

TEST_F(ArchiveTest, LocalExtraFieldIsKeptTerminatedAndReplaced) {
    Member a{.name = "A", .data = "1", .localExtra = std::string("\x09\x00\x02\x00xy", 6)};
    Member b{.name = "B", .data = "2"};
    std::string path = Write(Build({a, b}).bytes);
    VxZipFile zf;
    Open(zf, path);
    SeekMemberData(zf, zf.entries[0]);
    ASSERT_EQ(6u, zf.localExtraLength);
    EXPECT_EQ(0, std::memcmp(zf.localExtra, "\x09\x00\x02\x00xy\0", 7));
    SeekMemberData(zf, zf.entries[1]);
    EXPECT_EQ(0u, zf.localExtraLength);
    EXPECT_EQ(nullptr, zf.localExtra);
}

// The path is the archive's own, as it is: a wildcard character or a
// backslash is part of the name, and a path longer than 259 characters is
// opened whole (the name shown is cut). Files that a pattern would match are
// never looked at.
TEST_F(ArchiveTest, TheArchivePathIsOpenedAsItIs) {
    const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e');
    for (const std::string& name : {std::string("x?.zip"), std::string("a\\b.zip"), deep + "/x.zip"}) {
        SCOPED_TRACE(name.substr(0, 20));
        Write("not an archive", "xy.zip");
        Write("not an archive", "a/b.zip");
        std::string path = Write(Build({{.name = "A", .data = "1"}, {.name = "B", .data = "2"}}).bytes,
                                 name.c_str());
        VxZipFile zf;
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
        ASSERT_EQ(1, OpenNextArchive(zf));
        ReadDirectory(zf);
        EXPECT_EQ(2u, zf.entryCount);
        EXPECT_EQ(path.substr(0, 259), std::string(zf.name));
        CloseArchive(zf);
        EXPECT_EQ(0, OpenNextArchive(zf));
    }
}

TEST_F(ArchiveTest, MissingArchiveIsError13) {
    VxZipFile zf;
    std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s/none.zip", dir_.c_str());
    EXPECT_EXIT(OpenNextArchive(zf), ::testing::ExitedWithCode(13), "");
}

}  // namespace
