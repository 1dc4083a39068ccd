// Archives split over removable disks: the last-disk prompt, disk changes for
// the directory, for members and for data that runs on to the next disk, the
// volume-label check of an inserted disk, the probe of the first bytes, and a
// split archive ending the loop over archives. The drive and its disks are the
// simulated platform's; keys come from its script, where "insert disk n"
// entries stand for the user changing disks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/directory.h"
#include "archive/endrecord.h"
#include "archive/zipfile.h"
#include "console/input.h"
#include "console/messages.h"
#include "driver/run.h"
#include "platform/sim.h"
#include "support.h"
#include "zip_builder.h"

namespace {

using testzip::Member;

constexpr int kSpace = ' ';
constexpr int Disk(int n) { return SimKeyInsertDisk(n); }

uint32_t Le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 static_cast<unsigned char>(s[at + 1]) << 8);
}
void Patch16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Patch32(std::string& s, size_t at, uint32_t v) {
    Patch16(s, at, v & 0xFFFF);
    Patch16(s, at + 2, v >> 16);
}

// One archive laid out as a single stream that starts with the spanning
// marker, with the positions of its parts; Split cuts it into disks.
struct Spanned {
    std::string bytes;
    std::vector<uint32_t> local;    // each member's local header
    std::vector<uint32_t> central;  // each central header
    uint32_t end = 0;               // the end record
};

Spanned Lay(const std::vector<Member>& members, const std::string& comment = "") {
    Spanned s;
    testzip::Built b = testzip::Build(members, comment, std::string("PK\x07\x08", 4));
    s.bytes = b.bytes;
    for (uint32_t p = b.directoryOffset; p < b.directoryOffset + b.directorySize;) {
        s.central.push_back(p);
        s.local.push_back(Le32(s.bytes, p + 42));
        p += 46 + Le16(s.bytes, p + 28) + Le16(s.bytes, p + 30) + Le16(s.bytes, p + 32);
    }
    s.end = static_cast<uint32_t>(s.bytes.size() - 22 - comment.size());
    return s;
}

// Cuts the stream before each position in cuts (ascending); every stored
// position becomes a disk number and an offset within that disk's piece, as
// a spanning writer records them. The end record must lie on the last disk.
std::vector<std::string> Split(Spanned s, const std::vector<uint32_t>& cuts) {
    std::vector<uint32_t> starts = {0};
    starts.insert(starts.end(), cuts.begin(), cuts.end());
    auto diskOf = [&](uint32_t position) {
        uint32_t disk = 0;
        while (disk + 1 < starts.size() && starts[disk + 1] <= position) ++disk;
        return disk;
    };
    for (uint32_t c : s.central) {
        uint32_t local = Le32(s.bytes, c + 42);
        Patch16(s.bytes, c + 34, diskOf(local));
        Patch32(s.bytes, c + 42, local - starts[diskOf(local)]);
    }
    uint32_t last = static_cast<uint32_t>(starts.size() - 1);
    EXPECT_EQ(last, diskOf(s.end));
    uint32_t directory = Le32(s.bytes, s.end + 16);
    Patch16(s.bytes, s.end + 4, last);
    Patch16(s.bytes, s.end + 6, diskOf(directory));
    Patch32(s.bytes, s.end + 16, directory - starts[diskOf(directory)]);
    std::vector<std::string> pieces;
    for (size_t i = 0; i < starts.size(); ++i) {
        uint32_t to = i + 1 < starts.size() ? starts[i + 1] : static_cast<uint32_t>(s.bytes.size());
        pieces.push_back(s.bytes.substr(starts[i], to - starts[i]));
    }
    return pieces;
}

std::string Label(int disk) { return "DISK0000" + std::to_string(disk); }

class SplitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0u, Sim().SetDrive((dir_ / "drive").c_str())); }
    void TearDown() override { Sim().Reset(); }

    // Disk n (from 1) holds piece n - 1 under each of names; labels[n - 1]
    // is its label (null: none). Disk 1 is put in the drive.
    void MakeDisks(const std::vector<std::string>& pieces, std::vector<const char*> labels = {},
                   const std::vector<std::string>& names = {"A.ZIP"}) {
        std::vector<std::string> standard;
        for (size_t i = 0; i < pieces.size(); ++i) standard.push_back(Label(static_cast<int>(i + 1)));
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::string home = "home" + std::to_string(i + 1);
            for (const std::string& name : names) dir_.Write(home + "/" + name, pieces[i]);
            const char* label = i < labels.size() ? labels[i] : standard[i].c_str();
            ASSERT_EQ(0u, Sim().AddDisk(static_cast<int>(i + 1), (dir_ / home).c_str(), label));
        }
        ASSERT_EQ(0u, Sim().InsertDisk(1));
    }

    void Keys(const std::vector<int>& keys) {
        Sim().SetKeys(keys.data(), static_cast<uint32_t>(keys.size()));
    }

    // The disk prompts are the program's own: the run's reporter asks the keyboard.
    void Open(VxZipFile& zf, const char* name = "A.ZIP") {
        zf.reporter = &reporter_;
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s/%s", (dir_ / "drive").c_str(), name);
        ASSERT_EQ(1, OpenNextArchive(zf));
    }

    // The member's data, read from behind its local header.
    static std::string MemberData(VxZipFile& zf, const ZipEntry* e) {
        SeekMemberData(zf, e);
        std::string data(e->CompressedSize(), '\0');
        EXPECT_EQ(data.size(), ReadArchive(zf, data.data(), static_cast<uint32_t>(data.size())));
        return data;
    }

    testsupport::ScratchDir dir_;
    Reports reports_;
    CharModeInput input_{reports_};
    RunReporter reporter_{input_};
};

std::string Pattern(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

TEST_F(SplitTest, FollowsDirectoryMembersAndDataFromDiskToDisk) {
    // Disk 1: marker, M0, M1's header and the start of its data.
    // Disk 2: the rest of M1's data, M2, the first two central headers.
    // Disk 3: the last central header, the end record and the comment.
    std::vector<Member> members = {{.name = "M0", .data = Pattern(300, 'a')},
                                   {.name = "DIR/M1", .data = Pattern(500, 'b')},
                                   {.name = "M2", .data = Pattern(200, 'c')}};
    Spanned s = Lay(members, "split comment");
    MakeDisks(Split(s, {s.local[1] + 30 + 6 + 123, s.central[2]}));
    Keys({Disk(3), kSpace,   // the last-disk prompt
          Disk(2), kSpace,   // the directory starts on disk 2
          Disk(3), kSpace,   // and goes on on disk 3
          Disk(1), kSpace,   // M0
          Disk(2), kSpace}); // M1's data runs on to disk 2; M2 lies there too

    VxZipFile zf;
    Open(zf);
    ReadDirectory(zf);
    EXPECT_EQ(1u, zf.split);
    EXPECT_EQ(2u, zf.currentDisk);
    EXPECT_EQ(3, Sim().CurrentDisk());
    ASSERT_EQ(3u, zf.entryCount);
    EXPECT_EQ("split comment", std::string(zf.Comment(), zf.CommentLength()));
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(members[i].name);
        const ZipEntry* e = zf.entries[i];
        EXPECT_EQ(members[i].name, std::string(e->Name(), e->NameLength()));
        EXPECT_EQ(members[i].data, MemberData(zf, e));
    }
    EXPECT_EQ(0u, Sim().KeysLeft());
    EXPECT_EQ(2, Sim().CurrentDisk());
    CloseArchive(zf);
}

TEST_F(SplitTest, ReadsAnArchiveSplitByInfoZip) {
    // zip -s 64k: the first piece is 64 KiB (marker, A's header, most of A's
    // data); the .zip piece holds the rest of A, B, the directory and the end
    // record.
    testsupport::ScratchDir work;
    std::string a = Pattern(100000, 'q');
    std::string b = "a small member\n";
    work.Write("in/A.BIN", a);
    work.Write("in/B.TXT", b);
    testsupport::RunOptions inFiles;
    inFiles.workDir = work / "in";
    ASSERT_EQ(0, testsupport::RunProgram(
                     "zip", {"-q", "-0", "-s", "64k", "../x.zip", "A.BIN", "B.TXT"}, inFiles)
                     .exitCode);
    MakeDisks({work.Read("x.z01"), work.Read("x.zip")});
    Keys({Disk(2), kSpace, Disk(1), kSpace, Disk(2), kSpace});

    VxZipFile zf;
    Open(zf);
    ReadDirectory(zf);
    ASSERT_EQ(2u, zf.entryCount);
    EXPECT_EQ(a, MemberData(zf, zf.entries[0]));
    EXPECT_EQ(b, MemberData(zf, zf.entries[1]));
    EXPECT_EQ(0u, Sim().KeysLeft());
}

TEST_F(SplitTest, InsertedDiskIsCheckedByTheNumberInItsLabel) {
    struct Case {
        const char* label;  // of the disk inserted first, when disk 2 is asked for
        bool accepted;
    };
    const Case kCases[] = {
        {"DISK00003", false},  // another number: disk 2 is asked for again
        {"BACKUP", false},     // nothing from the ninth character on: 0
        {"DISK00002XY", true}, // leading digits only
        {"DISK00012", true},   // the number starts at the ninth character
        {nullptr, true},       // no readable label: taken as it is
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label != nullptr ? c.label : "(no label)");
        Sim().Reset();
        ASSERT_EQ(0u, Sim().SetDrive((dir_ / "drive").c_str()));
        std::string piece = testzip::Build({}).bytes;
        MakeDisks({piece, piece, piece}, {"DISK00001", "DISK00002", c.label});
        Keys({Disk(3), kSpace, Disk(2), kSpace});
        VxZipFile zf;
        Open(zf);
        ChangeDisk(zf, 1);
        EXPECT_EQ(1u, zf.currentDisk);
        EXPECT_EQ(c.accepted ? 3 : 2, Sim().CurrentDisk());
        EXPECT_EQ(c.accepted ? 2u : 0u, Sim().KeysLeft());
        ASSERT_NE(nullptr, zf.stream);
        EXPECT_TRUE(zf.stream->IsOpen());
    }
}

TEST_F(SplitTest, EscAtADiskPromptIsError19) {
    // The first piece holds no end record: were it searched before the
    // last-disk prompt, the run would end with error 152 instead.
    std::vector<Member> members = {{.name = "M0", .data = Pattern(300, 'a')},
                                   {.name = "M1", .data = Pattern(300, 'b')}};
    Spanned s = Lay(members);
    std::vector<std::string> pieces = Split(s, {s.local[1]});
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    const Case kCases[] = {
        {"last-disk prompt", {27}},
        {"insert-disk prompt for a member", {Disk(2), kSpace, 27}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Sim().Reset();
        ASSERT_EQ(0u, Sim().SetDrive((dir_ / "drive").c_str()));
        MakeDisks(pieces);
        EXPECT_EXIT(
            {
                Keys(c.keys);
                VxZipFile zf;
                Open(zf);
                ReadDirectory(zf);
                SeekMemberData(zf, zf.entries[0]);
                std::exit(0);
            },
            ::testing::ExitedWithCode(19), "VORDEX: \\(E19\\) Aborted file extract");
    }
}

TEST_F(SplitTest, ProbeLooksForTheMarkerOnlyOnRemovableDisks) {
    std::string marker("PK\x07\x08", 4);
    std::string plain = testzip::Build({{.name = "A", .data = "1"}}).bytes;
    std::string later = plain;
    Patch16(later, later.size() - 22 + 4, 1);  // end record of disk 2
    std::string mz = "MZ" + std::string(30, '\0') + marker + plain;
    std::string mzFar = "MZ" + std::string(87550, '\0') + marker + plain;
    struct Case {
        const char* name;
        std::string bytes;
        bool removable;
        int kind;
    };
    const Case kCases[] = {
        {"marker on a fixed disk", marker + plain, false, 0},
        {"marker on a removable disk", marker + plain, true, 1},
        {"program with the marker at 32", mz, true, 1},
        {"program with the marker at 87552", mzFar, true, 1},
        {"end record of a later disk", later, true, 2},
        {"later disk's end record on a fixed disk", later, false, 0},
        {"plain archive", plain, true, 0},
        {"10 bytes", "0123456789", true, 0},
    };
    int disk = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path;
        if (c.removable) {
            std::string home = "probe" + std::to_string(++disk);
            dir_.Write(home + "/P.ZIP", c.bytes);
            ASSERT_EQ(0u, Sim().AddDisk(disk, (dir_ / home).c_str(), nullptr));
            ASSERT_EQ(0u, Sim().InsertDisk(disk));
            path = dir_ / "drive/P.ZIP";
        } else {
            path = dir_.Write("fixed/P.ZIP", c.bytes);
        }
        VxZipFile zf;
        std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
        ASSERT_EQ(1, OpenNextArchive(zf));
        EXPECT_EQ(c.removable ? kDriveRemovable : kDriveFixed, zf.driveKind);
        EXPECT_EQ(c.kind, ProbeSplitArchive(zf, zf.name));
    }
}

TEST_F(SplitTest, SplitArchiveIsTheLastOfTheRun) {
    // Once the archive was read as a split one, from disk to disk, no other
    // archive follows.
    std::vector<Member> members = {{.name = "M0", .data = "zero"}, {.name = "M1", .data = "one"}};
    Spanned s = Lay(members);
    MakeDisks(Split(s, {s.central[0]}), {}, {"A.ZIP", "B.ZIP"});
    Keys({Disk(2), kSpace});
    VxZipFile zf;
    Open(zf, "A.ZIP");
    ReadDirectory(zf);
    EXPECT_EQ(2u, zf.entryCount);
    CloseArchive(zf);
    EXPECT_EQ(0, OpenNextArchive(zf));
    EXPECT_EQ(0u, Sim().KeysLeft());
}

TEST_F(SplitTest, DiskNumberOfAnEndRecordOnAFixedDiskIsIgnored) {
    // The same pieces as a spanned set, but the last one lies on a hard disk:
    // no prompt, no split flag, the directory is read from this file alone.
    std::vector<Member> members = {{.name = "M0", .data = "zero"}, {.name = "M1", .data = "one"}};
    Spanned s = Lay(members);
    std::vector<std::string> pieces = Split(s, {s.central[0]});
    // Its offsets count from the start of the last piece, where the directory
    // lies whole; the local headers are not in this file. Read as this file
    // alone, the members' offsets point into the directory itself: error 154
    // once both entries are read, without a prompt (the empty key script
    // would end a prompt otherwise), where a split archive would have gone
    // on to ask for the disk of the first member.
    std::string path = dir_.Write("fixed/A.ZIP", pieces[1]);
    Keys({});
    EXPECT_EXIT(
        {
            VxZipFile zf;
            zf.reporter = &reporter_;
            std::snprintf(zf.archiveSpec, sizeof zf.archiveSpec, "%s", path.c_str());
            if (OpenNextArchive(zf) == 1) ReadDirectory(zf);
            std::exit(0);
        },
        ::testing::ExitedWithCode((154 + 149) & 0xFF), "");
}

}  // namespace
