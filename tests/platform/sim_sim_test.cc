// The simulated platform: a removable drive with swappable disks and their
// labels, FAT folders, a full disk and scripted keys, in-process through the
// controls and in vorsfx_sim through its set-up file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/stream.h"
#include "platform/platform.h"
#include "platform/sim.h"
#include "support.h"

namespace {

// Fixture for the simulated-platform tests. Each test gets its own scratch folder and a Reset at
// both ends, so no drive, disk, label, key script or quota carries over. Inside the fixture the
// name Sim means this class, which is why the platform's accessor is always written ::Sim().
class Sim : public ::testing::Test {
protected:
    void SetUp() override { ::Sim().Reset(); }
    // TearDown runs before the members are destroyed, so this Reset can move an inserted disk back
    // to its home while the scratch folder still exists.
    void TearDown() override { ::Sim().Reset(); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The parent folders are made first because std::ofstream does not create them.
    void MakeFile(const std::string& name, const std::string& content = "x") {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << content;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    // Two disks: disk 1 holds A.ZIP and is labelled DISK 001, disk 2 holds
    // B.ZIP and is labelled DISK 002; disk 3 has no label.
    void TwoDisks() {
        MakeFile("home1/A.ZIP");
        MakeFile("home2/B.ZIP");
        std::filesystem::create_directory(Path("home3"));
        // An ASSERT inside this helper leaves only the helper, not the test. No disk is inserted
        // here, so the drive starts empty.
        ASSERT_EQ(::Sim().SetDrive(Path("drive").c_str()), 0u);
        ASSERT_EQ(::Sim().AddDisk(1, Path("home1").c_str(), "DISK 001"), 0u);
        ASSERT_EQ(::Sim().AddDisk(2, Path("home2").c_str(), "DISK 002"), 0u);
        ASSERT_EQ(::Sim().AddDisk(3, Path("home3").c_str(), nullptr), 0u);
    }
    // The buffer is filled with 'x' first. A failing query then has to leave an empty string to
    // pass the check, which proves the query clears the buffer on failure.
    std::string Label(const std::string& path) {
        char label[14];
        std::memset(label, 'x', sizeof label);
        if (Os().QueryVolumeLabel(path.c_str(), label, sizeof label) != 0) {
            EXPECT_STREQ(label, "");
            return "<fails>";
        }
        return label;
    }
    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
};

TEST_F(Sim, DisksSwapInTheDriveFolder) {
    TwoDisks();
    EXPECT_EQ(::Sim().CurrentDisk(), 0);
    EXPECT_EQ(Label(Path("drive/A.ZIP")), "<fails>");
    FindData data;
    // The search returns 0, and the reason for the failure is left in LastError.
    EXPECT_EQ(Os().FindFirst(Path("drive/A.ZIP").c_str(), &data), 0u);
    EXPECT_EQ(Os().LastError(), 1);  // an empty drive is "not ready"

    ASSERT_EQ(::Sim().InsertDisk(1), 0u);
    EXPECT_TRUE(Exists("drive/A.ZIP"));
    // Inserting moves the home folder into the drive rather than copying it, so home1 disappears.
    EXPECT_FALSE(Exists("home1"));
    // The drive kind follows the path: anything under the drive folder is removable, and other
    // folders count as fixed.
    EXPECT_EQ(Os().DriveKind(Path("drive/A.ZIP").c_str()), kDriveRemovable);
    EXPECT_EQ(Os().DriveKind(Path("home2/B.ZIP").c_str()), kDriveFixed);
    EXPECT_EQ(Label(Path("drive/A.ZIP")), "DISK 001");

    ASSERT_EQ(::Sim().InsertDisk(2), 0u);
    EXPECT_TRUE(Exists("drive/B.ZIP"));
    EXPECT_FALSE(Exists("drive/A.ZIP"));
    // Swapping disks puts the previous disk's contents back in its home folder.
    EXPECT_TRUE(Exists("home1/A.ZIP"));
    EXPECT_EQ(Label(Path("drive/B.ZIP")), "DISK 002");
    ASSERT_EQ(::Sim().InsertDisk(3), 0u);
    EXPECT_EQ(Label(Path("drive")), "<fails>");  // a disk without a label

    // A failed insert leaves the current disk in place.
    EXPECT_EQ(::Sim().InsertDisk(7), 1u);  // never declared
    EXPECT_EQ(::Sim().CurrentDisk(), 3);
    ::Sim().Reset();  // every disk goes home
    EXPECT_TRUE(Exists("home1/A.ZIP"));
    EXPECT_TRUE(Exists("home2/B.ZIP"));
    EXPECT_TRUE(Exists("home3"));
}

TEST_F(Sim, LabelsAreSetPerDiskAndPerFolder) {
    TwoDisks();
    ASSERT_EQ(::Sim().InsertDisk(1), 0u);
    char label[] = "VOLUME.LONGNAME";
    EXPECT_EQ(Os().SetVolumeLabel(Path("drive/").c_str(), label), 0u);
    // SetVolumeLabel rewrites the caller's buffer, turning '.' into a space. The stored label
    // keeps only the first 11 characters, so "VOLUME LONGNAME" becomes "VOLUME LONG".
    EXPECT_STREQ(label, "VOLUME LONGNAME");
    EXPECT_EQ(Label(Path("drive")), "VOLUME LONG");  // 11 characters
    ASSERT_EQ(::Sim().InsertDisk(2), 0u);
    EXPECT_EQ(Label(Path("drive")), "DISK 002");
    ASSERT_EQ(::Sim().InsertDisk(1), 0u);
    // The new label belongs to disk 1 and survives the disk being swapped out and back in.
    EXPECT_STREQ(::Sim().DiskLabel(1), "VOLUME LONG");

    std::filesystem::create_directory(Path("fixed"));
    ASSERT_EQ(::Sim().SetLabel(Path("fixed").c_str(), "OLD"), 0u);
    EXPECT_EQ(Label(Path("fixed")), "OLD");
    char fresh[] = "NEW.1";
    // A label set through a path below a labelled folder, even one not created yet, replaces that
    // folder's label. A query through any path beneath the folder then finds it.
    EXPECT_EQ(Os().SetVolumeLabel(Path("fixed/out/").c_str(), fresh), 0u);
    EXPECT_EQ(Label(Path("fixed/x")), "NEW 1");
    // Inserting disk 0 empties the drive, so setting a label there fails.
    ASSERT_EQ(::Sim().InsertDisk(0), 0u);
    char none[] = "X";
    EXPECT_EQ(Os().SetVolumeLabel(Path("drive").c_str(), none), 1u);
    EXPECT_EQ(Os().LastError(), 1);
}

TEST_F(Sim, KeyScriptCanChangeDisks) {
    TwoDisks();
    ASSERT_EQ(::Sim().InsertDisk(1), 0u);
    // SimKeyInsertDisk entries are never returned as keys. ReadKey performs the swap and goes on
    // to the next entry. With this script, the second ReadKey swaps in disk 2 and returns 13,
    // leaving the two insert entries. The third ReadKey applies both of them, finds nothing left,
    // and answers end of input.
    const int keys[] = {'y', SimKeyInsertDisk(2), 13, SimKeyInsertDisk(0), SimKeyInsertDisk(1)};
    ::Sim().SetKeys(keys, 5);
    EXPECT_EQ(Os().DrainKeyboard(), 0u);  // a script is never drained
    EXPECT_EQ(Os().ReadKey(), 'y');
    EXPECT_EQ(::Sim().CurrentDisk(), 1);
    EXPECT_EQ(Os().ReadKey(), 13);  // disk 2 went in first
    EXPECT_EQ(::Sim().CurrentDisk(), 2);
    EXPECT_TRUE(Exists("drive/B.ZIP"));
    EXPECT_EQ(::Sim().KeysLeft(), 2u);
    EXPECT_EQ(Os().ReadKey(), 3);  // used up: end of input
    EXPECT_EQ(::Sim().CurrentDisk(), 1);
    EXPECT_EQ(Os().ReadKey(), 3);
    ::Sim().SetKeys(nullptr, 0);
    EXPECT_EQ(Os().ReadKey(), 3);
}

TEST_F(Sim, FatFolders) {
    std::filesystem::create_directory(Path("fat"));
    std::filesystem::create_directory(Path("fatty"));
    ASSERT_EQ(::Sim().SetFat(Path("fat").c_str()), 0u);
    char name[32];
    struct Case { std::string path; bool fat; };
    // Matching works on whole path components after ".." is resolved, so "fatty" is not inside
    // "fat". Paths that do not exist yet still count by their position.
    const Case kCases[] = {
        {Path("fat"), true},
        {Path("fat/OUT/"), true},                 // not made yet
        {Path("fatty/x"), false},                 // a sibling with the same start
        {Path("fat/../fatty"), false},
        {dir_, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Os().FileSystemName(c.path.c_str(), name), 0u) << c.path;
        EXPECT_EQ(std::string(name) == "FAT", c.fat) << c.path;
    }
    // chdir changes the whole process, so the working folder is saved and restored for the tests
    // that follow.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(Path("fat").c_str()), 0);
    EXPECT_EQ(Os().FileSystemName(nullptr, name), 0u);  // the current directory
    EXPECT_STREQ(name, "FAT");
    // A relative path is resolved against the current folder.
    EXPECT_EQ(Os().FileSystemName("sub/", name), 0u);
    EXPECT_STREQ(name, "FAT");
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(Sim, FullDiskGivesShortWrites) {
    ::Sim().SetWriteQuota(60);
    // The quota of 60 bytes covers everything written. The first write uses 40 bytes, so only 20
    // of the next 100 fit. A short write returns 1 with the count written, and the position
    // advances only by that count.
    StreamFile out(Path("f").c_str(), kAccessWrite, 0, kReplaceOrCreate, 0);
    ASSERT_TRUE(out.IsOpen());
    char data[100] = {};
    uint32_t got = 0;
    EXPECT_EQ(out.Write(data, 40, &got), 0u);
    EXPECT_EQ(out.Write(data, 100, &got), 1u);  // 20 fit
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(out.position, 60u);
    EXPECT_EQ(out.Write(data, 1, &got), 1u);
    EXPECT_EQ(got, 0u);
    out.Close();
    EXPECT_EQ(std::filesystem::file_size(Path("f")), 60u);
    // The platform's counter matches the file size: only bytes that were actually stored are
    // counted.
    EXPECT_EQ(::Sim().BytesWritten(), 60u);
    ::Sim().SetWriteQuota(-1);
    // A quota of -1 lifts the limit, so a write through a raw handle fits in full again.
    uint32_t h = Os().Open(Path("f").c_str(), kAccessWrite, 0, kOpenIfExists, 0);
    EXPECT_EQ(Os().Write(h, data, 100, &got), 0u);
    EXPECT_EQ(got, 100u);
    Os().Close(h);
}

TEST_F(Sim, ConfigFile) {
    MakeFile("h1/A.ZIP");
    MakeFile("h2/B.ZIP");
    std::filesystem::create_directory(Path("fat"));
    // Fields are split by spaces or tabs, and blank lines and # lines are skipped. Label text
    // takes the rest of the line, spaces included. A keys line mixes characters, numbers, names
    // such as esc (27) and disk=N swaps.
    std::ofstream(Path("sim.cfg"))
        << "# a removable drive with two disks\n"
        << "\n"
        << "drive " << Path("drive") << "\n"
        << "disk 1 " << Path("h1") << " DISK 001\n"
        << "disk 2\t" << Path("h2") << "\n"
        << "insert 1\n"
        << "fat " << Path("fat") << "\n"
        << "label " << Path("fat") << " FAT LABEL\n"
        << "quota 1000\n"
        << "keys y 13 disk=2 esc 200\n"
        << "keys ctrl-c\n";
    ASSERT_EQ(::Sim().LoadConfig(Path("sim.cfg").c_str()), 0u);
    EXPECT_EQ(::Sim().CurrentDisk(), 1);
    EXPECT_TRUE(Exists("drive/A.ZIP"));
    EXPECT_EQ(Label(Path("drive/A.ZIP")), "DISK 001");
    EXPECT_EQ(Label(Path("fat/x")), "FAT LABEL");
    EXPECT_EQ(Os().ReadKey(), 'y');
    EXPECT_EQ(Os().ReadKey(), 13);
    EXPECT_EQ(Os().ReadKey(), 27);
    // The disk=2 entry ran while ReadKey moved past it to 200's predecessor esc, so disk 2 is
    // already in the drive.
    EXPECT_EQ(::Sim().CurrentDisk(), 2);
    EXPECT_EQ(Label(Path("drive")), "<fails>");  // disk 2 has no label
    EXPECT_EQ(Os().ReadKey(), 200);
    EXPECT_EQ(Os().ReadKey(), 3);

    struct Bad { const char* name; std::string text; uint32_t line; };
    const Bad kBad[] = {
        {"unknown word", "drive " + Path("d2") + "\nfloppy 1\n", 2},
        {"disk number 0", "disk 0 " + Path("h1") + "\n", 1},
        {"disk number too big", "disk 100 " + Path("h1") + "\n", 1},
        {"missing home", "disk 4 " + Path("nowhere") + "\n", 1},
        {"insert undeclared", "insert 9\n", 1},
        {"bad key", "keys y yes\n", 1},
        {"bad quota", "quota -5\n", 1},
        {"label without text", "label " + Path("fat") + "\n", 1},
    };
    for (const Bad& b : kBad) {
        SCOPED_TRACE(b.name);
        ::Sim().Reset();
        // Reset runs before each case, so a partly loaded earlier file cannot change the outcome.
        std::ofstream(Path("bad.cfg")) << b.text;
        EXPECT_EQ(::Sim().LoadConfig(Path("bad.cfg").c_str()), b.line);
    }
    // A file that cannot be read answers all ones, which differs from success and from any line
    // number.
    EXPECT_EQ(::Sim().LoadConfig(Path("none.cfg").c_str()), 0xFFFFFFFFu);
}

// Runs vorsfx_sim with VORSFX_SIM naming the file; answers its exit status.
int RunSimProgram(const std::string& config, std::string* err) {
    // The set-up file reaches vorsfx_sim only through the VORSFX_SIM variable, and -version keeps
    // the run short.
    testsupport::RunOptions options;
    options.env = {"VORSFX_SIM=" + config};
    const testsupport::RunResult r =
        testsupport::RunProgram(testsupport::VorsfxSimBin(), {"-version"}, options);
    *err = r.err;
    return r.exitCode;
}

TEST_F(Sim, ProgramRefusesABadConfigFile) {
    std::ofstream(Path("bad.cfg")) << "# fine\nkeys nonsense\n";
    std::string err;
    // A bad line and an unreadable file both end the program with status 125, but the messages
    // differ: the first names the file and line, the second says it cannot read the file.
    EXPECT_EQ(RunSimProgram(Path("bad.cfg"), &err), 125);
    EXPECT_NE(err.find("bad.cfg:2: bad line"), std::string::npos) << err;
    EXPECT_EQ(RunSimProgram(Path("missing.cfg"), &err), 125);
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
}

TEST_F(Sim, ProgramPutsTheDiskBackWhenItEnds) {
    MakeFile("h1/A.ZIP");
    std::ofstream(Path("ok.cfg")) << "drive " << Path("drive") << "\ndisk 1 " << Path("h1")
                                  << " DISK 001\ninsert 1\n";
    std::string err;
    int status = RunSimProgram(Path("ok.cfg"), &err);
    // Any status other than 125 shows the set-up file was accepted. The checks that follow show
    // that ending the program moved disk 1 back to h1.
    EXPECT_NE(status, 125) << err;
    EXPECT_TRUE(Exists("h1/A.ZIP"));
    EXPECT_FALSE(Exists("drive/A.ZIP"));
}

}  // namespace
