// Finding a member's data behind its local header, which is read together
// with its name and extra field where the central directory's lengths say
// how long they are. The local lengths may differ from the central ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/directory.h"
#include "archive/zipfile.h"
#include "zip_builder.h"
#include "support.h"

namespace {

using testzip::Build;
using testzip::Member;

std::string Extra(size_t length, char fill) {
    std::string e(length, fill);
    if (length >= 4) {  // a header id and a size that covers the rest
        e[0] = '\x99';
        e[1] = '\x99';
        e[2] = static_cast<char>((length - 4) & 0xFF);
        e[3] = static_cast<char>((length - 4) >> 8);
    }
    return e;
}

TEST(MemberData, DataFollowsTheLocalHeaderWhateverTheCentralDirectorySays) {
    struct Case {
        const char* what;
        size_t nameLength;
        size_t centralExtra;
        size_t localExtra;
    };
    const Case kCases[] = {
        {"lengths agree", 5, 24, 24},
        {"local extra longer", 5, 24, 28},
        {"local extra shorter", 5, 28, 9},
        {"no local extra", 5, 40, 0},
        {"local extra only", 5, 0, 13},
        {"local extra past the first read", 5, 8, 3000},
        {"name past the first read", 1500, 0, 20},
        {"name and extra past the first read", 1500, 600, 700},
    };
    testsupport::ScratchDir scratch;
    const std::string path = scratch / "a.zip";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string name(c.nameLength, 'n');
        std::string data = std::string("payload of ") + c.what;
        std::vector<Member> members = {
            Member{.name = "first", .data = "1st", .localExtra = Extra(6, 'a')},
            Member{.name = name, .data = data, .centralExtra = Extra(c.centralExtra, 'c'),
                   .localExtra = Extra(c.localExtra, 'l')},
            Member{.name = "last", .data = "end"},  // empty local extra, ends the members
        };
        std::string bytes = Build(members, "", "prefix").bytes;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);

        VxZipFile zf;
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
        ASSERT_EQ(1, OpenNextArchive(zf));
        ReadDirectory(zf);
        ASSERT_EQ(3u, zf.entryCount);
        // In stored order (the stream already stands at each header), then
        // backwards (every header needs a seek).
        const int kOrder[] = {0, 1, 2, 1, 0, 2, 2};
        for (int i : kOrder) {
            SCOPED_TRACE(i);
            const ZipEntry* e = zf.entries[i];
            const Member& m = members[i];
            uint32_t at = SeekMemberData(zf, e);
            EXPECT_EQ(bytes.find(m.data, e->LocalHeaderOffset()), at);
            EXPECT_EQ(at, zf.stream->position);
            ASSERT_EQ(m.localExtra.size(), zf.localExtraLength);
            if (!m.localExtra.empty()) {
                EXPECT_EQ(m.localExtra, std::string(reinterpret_cast<char*>(zf.localExtra),
                                                    zf.localExtraLength));
                EXPECT_EQ('\0', static_cast<char>(zf.localExtra[zf.localExtraLength]));
            }
            std::string got(m.data.size(), '\0');
            ASSERT_EQ(got.size(), ReadArchive(zf, got.data(), static_cast<uint32_t>(got.size())));
            EXPECT_EQ(m.data, got);
        }
        CloseArchive(zf);
    }
}

TEST(MemberData, AHeaderCutShortByTheEndOfTheFileIsPremature) {
    // The last member's extra field runs past the end of the file: the
    // directory is read first, then the file is cut inside that extra field.
    testsupport::ScratchDir scratch;
    const std::string path = scratch / "a.zip";
    std::vector<Member> members = {Member{.name = "x", .data = "", .localExtra = Extra(40, 'l')}};
    std::string bytes = Build(members).bytes;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EXIT(
        {
            VxZipFile zf;
            std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
            OpenNextArchive(zf);
            ReadDirectory(zf);
            if (truncate(path.c_str(), 30 + 1 + 20) != 0) std::exit(99);
            SeekMemberData(zf, zf.entries[0]);
            std::exit(0);
        },
        ::testing::ExitedWithCode((153 + 149) & 0xFF), "");
}

}  // namespace

// Counts the reads of files that reach the system.
class CountingPlatform : public Platform {
public:
    uint32_t Read(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) override {
        ++reads;
        return Platform::Read(handle, buffer, count, actual);
    }
    uint32_t ReadAt(uint32_t handle, uint64_t offset, void* buffer, uint32_t count,
                    uint32_t* actual) override {
        ++reads;
        largest = count > largest ? count : largest;
        return Platform::ReadAt(handle, offset, buffer, count, actual);
    }
    uint32_t reads = 0;
    uint32_t largest = 0;
};

// Small members are read ahead: in stored order a read serves many of them,
// out of order each costs one read (header, name, extra field and data
// together), and a large member's data are read straight into the caller's
// buffer, in one read, whichever order.
TEST(MemberData, SmallMembersShareReadsLargeOnesAreReadDirectly) {
    constexpr int kSmall = 400;
    constexpr size_t kLarge = 300 * 1024;
    std::vector<Member> members;
    for (int i = 0; i < kSmall; ++i) {
        std::string data(100 + (i * 37) % 700, static_cast<char>('a' + i % 26));
        members.push_back(Member{.name = "s" + std::to_string(i), .data = data,
                                 .localExtra = Extra(12, 'l')});
        if (i == kSmall / 2) {
            std::string large(kLarge, '\0');
            for (size_t k = 0; k < kLarge; ++k) large[k] = static_cast<char>(k * 7 + k / 251);
            members.push_back(Member{.name = "large", .data = large});
        }
    }
    testsupport::ScratchDir scratch;
    const std::string path = scratch / "a.zip";
    const std::string bytes = Build(members, "", "prefix").bytes;
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));

    struct Order {
        const char* what;
        bool backwards;
        uint32_t smallReads;  // at most, for all small members together
    };
    // In stored order about 250 KB of small members take two buffers or so.
    const Order kOrders[] = {{"stored order", false, 6}, {"backwards", true, kSmall}};
    for (const Order& o : kOrders) {
        SCOPED_TRACE(o.what);
        VxZipFile zf;
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
        ASSERT_EQ(1, OpenNextArchive(zf));
        ReadDirectory(zf);
        ASSERT_EQ(members.size(), zf.entryCount);
        CountingPlatform counting;
        UsePlatform(&counting);
        uint32_t smallReads = 0;
        for (size_t n = 0; n < zf.entryCount; ++n) {
            const size_t i = o.backwards ? zf.entryCount - 1 - n : n;
            const Member& m = members[i];
            const uint32_t before = counting.reads;
            counting.largest = 0;
            SeekMemberData(zf, zf.entries[i]);
            std::string got(m.data.size(), '\0');
            EXPECT_EQ(got.size(), ReadArchive(zf, got.data(), static_cast<uint32_t>(got.size())));
            EXPECT_TRUE(got == m.data) << m.name;
            if (m.name == "large") {
                EXPECT_LE(counting.reads - before, 3u);  // header, data, at most one more
                EXPECT_GE(counting.largest, kLarge - 128 * 1024);
            } else {
                smallReads += counting.reads - before;
            }
        }
        UsePlatform(nullptr);
        EXPECT_LE(smallReads, o.smallReads);
        CloseArchive(zf);
    }
}
