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
