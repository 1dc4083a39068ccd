// Self-extracting files run with -test: the per-archive header, the archive
// comment with its page marks, every entry in directory order, and the reports
// of empty, oversized and damaged archives, byte for byte on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../archive/damaged_archives.h"
#include "support.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::ScratchDir;

// The stub's own file, as the system reports it.
std::string FullPath(const std::string& path) {
    char full[PATH_MAX];
    return realpath(path.c_str(), full) != nullptr ? full : path;
}

std::string Stub() { return testsupport::ReadFileBytes(testsupport::VorsfxBin()); }

// Writes an executable file.
std::string WriteProgram(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
    std::string path = dir.Write(name, bytes);
    chmod(path.c_str(), 0755);
    return FullPath(path);
}

RunResult RunTest(const std::string& sfx, const std::string& keys = "") {
    testsupport::RunOptions options;
    options.stdinBytes = keys;
    return RunProgram(sfx, {"-test"}, options);
}

// A self-extracting file made by mksfx from an Info-ZIP archive of the files
// (written in the order given) with the comment.
std::string MakeSfx(const ScratchDir& dir, const std::vector<std::string>& files,
                    const std::string& comment) {
    testsupport::RunOptions inFiles;
    inFiles.workDir = dir / "in";
    std::vector<std::string> args = {"-q", "-D", "-X", "../a.zip"};
    args.insert(args.end(), files.begin(), files.end());
    EXPECT_EQ(0, RunProgram("zip", args, inFiles).exitCode);
    testsupport::RunOptions withComment;
    withComment.workDir = dir.path();
    withComment.stdinBytes = comment;
    EXPECT_EQ(0, RunProgram("zip", {"-q", "-z", "a.zip"}, withComment).exitCode);
    EXPECT_EQ(0, RunProgram(testsupport::MksfxBin(), {"a.zip", "sfx"}, withComment).exitCode);
    return FullPath(dir / "sfx");
}

TEST(ArchiveE2e, TestShowsHeaderCommentAndEveryEntryInDirectoryOrder) {
    ScratchDir dir;
    dir.Write("in/zeta.txt", "last letter\n");
    dir.Write("in/docs/two.txt", "in a folder\n");
    dir.Write("in/alpha.txt", std::string(3000, 'a'));
    std::string sfx = MakeSfx(dir, {"zeta.txt", "docs/two.txt", "alpha.txt"}, "Archive comment");
    RunResult r = RunTest(sfx);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.err);
    size_t at = r.out.find("Testing archive " + sfx + "\r\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    for (const char* text : {"Archive comment", "Testing file zeta.txt", "Testing file docs/two.txt",
                             "Testing file alpha.txt"}) {
        SCOPED_TRACE(text);
        size_t next = r.out.find(text, at);
        ASSERT_NE(std::string::npos, next) << r.out;
        at = next;
    }
}

// The program's own file is the archive whatever its path holds: a wildcard
// character (with a file it would match beside it), a backslash, more than
// 259 characters. No plain argument ever takes its place.
TEST(ArchiveE2e, OwnFileIsTheArchiveWhateverItsPath) {
    ScratchDir dir;
    dir.Write("in/one.txt", "one\n");
    const std::string sfx = testsupport::ReadFileBytes(MakeSfx(dir, {"one.txt"}, "own"));
    dir.Write("xy.exe", "not an archive");
    dir.Write("a/b.exe", "not an archive");
    dir.Write("out/two.zip", testzip::Build({{.name = "TWO.TXT", .data = "2"}}).bytes);
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/x.exe";
    for (const std::string& name : {std::string("x?.exe"), std::string("a\\b.exe"), deep}) {
        SCOPED_TRACE(name.substr(0, 20));
        std::string path = WriteProgram(dir, name, sfx);
        testsupport::RunOptions options;
        options.workDir = dir.path();
        RunResult r = RunProgram(path, {"-test", "out/"}, options);
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_NE(std::string::npos, r.out.find("Testing archive " + path.substr(0, 259))) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Testing file one.txt")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("TWO.TXT")) << r.out;
    }
}

TEST(ArchiveE2e, PageMarkInTheCommentPausesForAKey) {
    ScratchDir dir;
    dir.Write("in/one.txt", "one\n");
    std::string sfx = MakeSfx(dir, {"one.txt"}, "page one\x13page two");
    // The page prompt is blanked out from its start once a key came.
    const std::string erased = "\r" + std::string(50, ' ') + "\r";
    struct Case {
        const char* keys;
        bool goesOn;
    };
    const Case kCases[] = {{" ", true}, {"\r", true}, {"x ", true}, {"\x1b", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        RunResult r = RunTest(sfx, c.keys);
        EXPECT_EQ(0, r.exitCode);  // Esc there is a quiet end
        EXPECT_EQ("", r.err);
        size_t first = r.out.find("page one\r\n");
        size_t pause = r.out.find(erased);
        ASSERT_NE(std::string::npos, first) << r.out;
        ASSERT_NE(std::string::npos, pause) << r.out;
        EXPECT_LT(first, pause);
        EXPECT_EQ(c.goesOn, r.out.find("page two", pause) != std::string::npos);
        EXPECT_EQ(c.goesOn, r.out.find("Testing file one.txt") != std::string::npos);
    }
}

TEST(ArchiveE2e, EmptyArchiveEndsWithError9AfterTheHeader) {
    ScratchDir dir;
    std::string sfx = WriteProgram(dir, "sfx", Stub() + testzip::Build({}).bytes);
    RunResult r = RunTest(sfx);
    EXPECT_EQ(9, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("Testing archive " + sfx + "\r\n")) << r.out;
    EXPECT_EQ("\r\n\r\nVORDEX: (E9) No file(s) found\r\n", r.err);
}

TEST(ArchiveE2e, DamagedArchivesReportTheirArchiveErrorByteForByte) {
    const std::string stub = Stub();
    ScratchDir dir;
    for (const testzip::Damage& d : testzip::kDamage) {
        if (!d.behindStub) continue;
        SCOPED_TRACE(d.name);
        std::string sfx = WriteProgram(dir, "sfx", d.make(stub));
        RunResult r = RunTest(sfx);
        const char* text = d.error == 150   ? "Error Reading .ZIP file "
                           : d.error == 152 ? "No CE signature found "
                           : d.error == 153 ? "Premature end of .ZIP "
                           : d.error == 154 ? "Local header corrupt or not found "
                           : d.error == 155 ? "Too many files in "
                                            : "?";
        // Catalogue text, one space, the extra text (only 155 has one: the
        // archive's full name), then a bare line feed.
        std::string report = "\r\n\r\nVORDEX: (Z" + std::to_string(d.error) + ") " + text + " " +
                             (d.error == 155 ? sfx : "") + "\n";
        EXPECT_EQ(report, r.err);
        EXPECT_EQ((d.error + 149) & 0xFF, r.exitCode);  // 155: 304, seen as 48
        // The header line is still open when the directory fails.
        std::string header = "Testing archive " + sfx;
        EXPECT_EQ(header, r.out.substr(r.out.size() - std::min(r.out.size(), header.size())));
    }
    // The stub alone holds no archive, whatever its machine code holds.
    RunResult r = RunTest(testsupport::VorsfxBin());
    EXPECT_EQ("\r\n\r\nVORDEX: (Z152) No CE signature found  \n", r.err);
}

// Members that share bytes with one another or with the program in front
// end the run with error 154 before any member is tested or written: the
// small archive that would otherwise test and write one member's data
// many times, data that cover the next member, and a member whose local
// header offset points into the program.
TEST(ArchiveE2e, OverlappingMembersEndWith154BeforeAnyMember) {
    using testzip::Patch;
    const std::string stub = Stub();
    struct Case {
        const char* what;
        void (*patch)(testzip::Built& b);
    };
    const Case kCases[] = {
        {"entries share one local header",
         [](testzip::Built& b) {
             for (int i : {1, 2}) {
                 // The same header, crc and sizes as the first entry.
                 b.bytes.replace(b.centralOffsets[i] + 16, 12, b.bytes, b.centralOffsets[0] + 16, 12);
                 Patch(b.bytes, b.centralOffsets[i] + 42, b.localOffsets[0]);
             }
         }},
        {"data cover the next member",
         [](testzip::Built& b) { Patch(b.bytes, b.centralOffsets[0] + 20, 2000); }},
        {"a local header inside the program",
         [](testzip::Built& b) { Patch(b.bytes, b.centralOffsets[1] + 42, 4096); }},
    };
    ScratchDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        testzip::Built b = testzip::Build({{.name = "one.txt", .data = std::string(1000, '1')},
                                           {.name = "two.txt", .data = std::string(1000, '2')},
                                           {.name = "three.txt", .data = "3"}},
                                          "", stub);
        c.patch(b);
        std::string sfx = WriteProgram(dir, "sfx", b.bytes);
        const std::string report = "\r\n\r\nVORDEX: (Z154) Local header corrupt or not found  \n";
        // In name order a member that lies well comes before the others.
        testsupport::RunOptions options;
        options.workDir = dir.path();
        RunResult r = RunProgram(sfx, {"-test", "-sort=name"}, options);
        EXPECT_EQ(report, r.err);
        EXPECT_EQ((154 + 149) & 0xFF, r.exitCode);
        EXPECT_EQ(std::string::npos, r.out.find("Testing file")) << r.out;

        testsupport::RemoveTree(dir / "out");
        dir.Write("out/.keep", "");
        r = RunProgram(sfx, {"-sort=name", "out/"}, options);
        EXPECT_EQ(report, r.err);
        size_t written = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
            written += e.path().filename() != ".keep";
        }
        EXPECT_EQ(0u, written);
    }
}

// Makes path a sparse file of size bytes whose first and last bytes are the
// markers; false where the file system cannot hold it.
bool SparseFile(const std::string& path, int64_t size, const std::string& head,
                const std::string& tail) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              pwrite(fd, tail.data(), tail.size(), size - int64_t(tail.size())) ==
                  ssize_t(tail.size());
    close(fd);
    return ok;
}

std::string ReadAt(const std::string& path, int64_t at, size_t count) {
    std::string bytes(count, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, bytes.data(), count, at) : -1;
    if (fd >= 0) close(fd);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

// Files of 4 GiB and more: a print destination of 5 GiB is appended to, not
// written over; an archive whose end lies past 4 GiB is found, and since its
// 32-bit positions cannot reach where it lies, ends with error 150 (its
// directory is not where the end record says), never in "file too small".
TEST(ArchiveE2e, FilesOfFourGiBAndMore) {
    constexpr int64_t kFiveGiB = 0x140000000LL;
    ScratchDir dir;
    dir.Write("in/one.txt", "printed member\n");
    std::string sfx = MakeSfx(dir, {"one.txt"}, "");
    if (!SparseFile(dir / "big.prn", kFiveGiB, "HEAD", "TAIL")) GTEST_SKIP() << "no sparse files";

    testsupport::RunOptions options;
    options.workDir = dir.path();
    RunResult r = RunProgram(sfx, {"-print=big.prn"}, options);
    EXPECT_EQ(0, r.exitCode) << r.err;
    struct stat st;
    ASSERT_EQ(0, stat((dir / "big.prn").c_str(), &st));
    EXPECT_EQ(kFiveGiB + 15, st.st_size);
    EXPECT_EQ("HEAD", ReadAt(dir / "big.prn", 0, 4));
    EXPECT_EQ("TAILprinted member\n", ReadAt(dir / "big.prn", kFiveGiB - 4, 19));

    // The stub, zeros up to past 4 GiB, then an archive as zip wrote it.
    std::string zip = dir.Read("a.zip");
    std::string far = dir / "far";
    ASSERT_TRUE(SparseFile(far, kFiveGiB, Stub(), zip));
    chmod(far.c_str(), 0755);
    dir.Write("out/.keep", "");
    r = RunProgram(far, {"out/"}, options);
    EXPECT_EQ("\r\n\r\nVORDEX: (Z150) Error Reading .ZIP file  \n", r.err);
    EXPECT_EQ(150 + 149 - 256, r.exitCode);
    EXPECT_FALSE(dir.Exists("out/one.txt"));
}

}  // namespace
