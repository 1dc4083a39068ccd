// The command line and list files: the archive specification, the target
// directory rules, stored forms of specifications, list-file lines, and the
// reports that end the run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "archive/zipfile.h"
#include "console/console.h"
#include "console/input.h"
#include "driver/args.h"
#include "driver/run.h"
#include "options/options.h"
#include "platform/platform.h"
#include "support.h"

namespace {

class ArgsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewRun();
    }
    void TearDown() override {
        run_.reset();
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    // List files are read through the platform layer; skip where it cannot
    // open files yet.
    bool PlatformReadsFiles() {
        std::string path = Write("probe", "x");
        uint32_t handle = Os().Open(path.c_str(), kAccessRead, kShareRead, kOpenIfExists, 0);
        if (handle == 0) return false;
        Os().Close(handle);
        return true;
    }

    // A fresh run with its archive object, as the program makes it.
    void NewRun() {
        run_ = std::make_unique<::Run>();
        run_->archive = std::make_unique<VxZipFile>();
    }
    // A reader of the arguments into the run.
    ArgumentReader Reader() { return ArgumentReader(*run_); }

    // Runs ReadArguments on copies of the texts (it may write into them).
    void Read(const std::vector<std::string>& args) {
        std::vector<std::vector<char>> storage;
        for (const std::string& a : args) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        Reader().ReadArguments(argv.data());
    }

    // Same, with keys waiting on standard input for any paging prompt (the
    // help text comes with error 6).
    void ReadAnswering(const std::vector<std::string>& args) {
        FILE* keys = std::tmpfile();
        std::fputs(std::string(200, ' ').c_str(), keys);
        std::rewind(keys);
        dup2(fileno(keys), 0);
        ConSetKeys(&run_->keys);
        Read(args);
    }

    // The include list in the order it holds its nodes.
    std::vector<std::string> Includes() { return Texts(run_->specs.include.first()); }
    std::vector<std::string> Excludes() { return Texts(run_->specs.exclude.first()); }
    static std::vector<std::string> Texts(const SpecNode* node) {
        std::vector<std::string> out;
        for (; node != nullptr; node = node->next) out.emplace_back(node->text);
        return out;
    }

    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
    std::unique_ptr<::Run> run_;
};

using Strings = std::vector<std::string>;

TEST_F(ArgsTest, StoredFormsAndListOrder) {
    SpecLists& lists = run_->specs;
    ASSERT_TRUE(lists.include.Add("readme"));
    ASSERT_TRUE(lists.include.Add("sub\\dir\\*.txt"));
    ASSERT_TRUE(lists.include.Add(""));
    ASSERT_TRUE(lists.exclude.Add("*.sym"));
    EXPECT_EQ((Strings{"", "SUB/DIR/*.TXT", "README"}), Includes());  // newest first
    EXPECT_EQ(3u, run_->specs.include.count());
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{"README", "SUB/DIR/*.TXT", ""}), Includes());
    EXPECT_EQ((Strings{"*.SYM"}), Excludes());
    EXPECT_EQ(1u, run_->specs.exclude.count());
    lists.include.Clear();
    EXPECT_EQ(nullptr, run_->specs.include.first());
    EXPECT_EQ(0u, run_->specs.include.count());
}

// The arguments after the program's own path: what becomes the target
// directory and what an include specification.
struct ArgumentCase {
    const char* name;
    Strings args;
    std::string target;
    Strings includes;  // in the order given
};
const ArgumentCase kArgumentCases[] = {
    {"specification", {"*.DRV"}, "", {"*.DRV"}},
    {"upper-cased", {"readme"}, "", {"README"}},
    {"drive and directory", {"C:\\OUT", "D:\\OTHER"}, "C:/OUT/", {"D:/OTHER"}},
    {"drive alone", {"C:"}, "C:", {}},
    {"leading backslash", {"\\TEMP"}, "/TEMP/", {}},
    {"trailing slash", {"out/"}, "out/", {}},
    {"trailing backslash", {"out\\"}, "out/", {}},
    {"colon wins over wildcards", {"C:*.TXT"}, "C:*.TXT/", {}},
    {"only the first directory", {"a.txt", "x/", "y/", "b.txt"}, "x/", {"A.TXT", "Y/", "B.TXT"}},
    {"no such directory", {"nosuchdir"}, "", {"NOSUCHDIR"}},
    {"too long for a path", {std::string(259, 'd') + "/"}, "", {std::string(259, 'D') + "/"}},
    {"longest directory that fits", {"\\" + std::string(257, 'd')}, "/" + std::string(257, 'd') + "/", {}},
};

TEST_F(ArgsTest, ArgumentsAfterTheProgram) {
    for (const ArgumentCase& c : kArgumentCases) {
        SCOPED_TRACE(c.name);
        NewRun();
        std::vector<std::string> args = {"C:\\PROG\\SFX.EXE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Read(args);
        EXPECT_STREQ("C:\\PROG\\SFX.EXE", run_->archive->archiveSpec);
        EXPECT_EQ(c.target, std::string(run_->targetDir));
        run_->specs.include.Reverse();
        EXPECT_EQ(c.includes, Includes());
    }
}

TEST_F(ArgsTest, ExistingDirectoryIsTheTarget) {
    uint32_t attributes = 0;
    if (Os().QueryAttributes(dir_.c_str(), &attributes) != 0) {
        GTEST_SKIP() << "the platform layer cannot query attributes yet";
    }
    ASSERT_EQ(0, chdir(dir_.c_str()));
    ASSERT_EQ(0, mkdir("sub", 0755));
    Write("file", "x");
    Read({"prog", "file", "s?b", "sub", "sub"});
    EXPECT_STREQ("sub/", run_->targetDir);
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{"FILE", "S?B", "SUB"}), Includes());
    ASSERT_EQ(0, chdir("/"));
}

TEST_F(ArgsTest, TheProgramPathIsTheArchive) {
    // A full path starts with an option prefix character; as the first
    // element it is still the program's own file.
    Read({"/opt/bin/sfx", "-ext", "/t"});
    EXPECT_STREQ("/opt/bin/sfx", run_->archive->archiveSpec);
    EXPECT_EQ(kModeTest, run_->settings.runMode);
    EXPECT_EQ(nullptr, run_->specs.include.first());

    // The path is the archive's as it is: wildcard characters and
    // backslashes are part of the name, and a long path is kept whole.
    for (const std::string& path : {std::string("/opt/x?.exe"), std::string("/opt/a\\b*.exe"),
                                     "/" + std::string(300, 'd') + "/sfx"}) {
        SCOPED_TRACE(path.substr(0, 20));
        NewRun();
        Read({path, "x"});
        EXPECT_EQ(path, std::string(run_->archive->archiveSpec));
        run_->specs.include.Reverse();
        EXPECT_EQ((Strings{"X"}), Includes());
    }

    // A later full path is a path, not an option: its keyword part holds a
    // '/'. "/t" and "/print=/dev/lp0" stay options.
    NewRun();
    Read({"/opt/bin/sfx", "/srv/out/", "/print=/dev/lp0", "/usr/x.txt"});
    EXPECT_STREQ("/srv/out/", run_->targetDir);
    EXPECT_EQ(kModePrint, run_->settings.runMode);
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{"/USR/X.TXT"}), Includes());
}

TEST_F(ArgsTest, PasswordIsWipedFromTheArguments) {
    char program[] = "prog";
    char first[] = "-PASSWORD=first";
    char second[] = "/pa=se,cond";
    char other[] = "-print=lpt1";
    char* argv[] = {program, first, second, other, nullptr};
    Reader().ReadArguments(argv);
    EXPECT_STREQ("se,cond", run_->settings.passwordText);
    EXPECT_STREQ("lpt1", run_->settings.printDevice);
    // Every character after "=" is gone; the option text before it stays.
    EXPECT_EQ(0, std::memcmp(first, "-PASSWORD=\0\0\0\0\0", sizeof first));
    EXPECT_EQ(0, std::memcmp(second, "/pa=\0\0\0\0\0\0\0", sizeof second));
    EXPECT_STREQ("-print=lpt1", other);
}

TEST_F(ArgsTest, RunEndingArguments) {
    struct {
        const char* name;
        Strings args;
        int code;
    } cases[] = {
        {"no archive", {}, 6},
        {"only options", {"", "-test"}, 6},
        // No argument or list line stands in for an unknown program path.
        {"unknown program path", {"", "-test", "other.exe", "x"}, 6},
        {"unknown option", {"prog", "-bogus"}, 4},
        {"prefix alone", {"prog", "/"}, 4},
        {"ambiguous option", {"prog", "-e"}, 2},
        {"bad value", {"prog", "-more=x"}, 5},
        {"ambiguous value", {"prog", "-sort=n"}, 3},
        {"missing list file", {"prog", "@/nonexistent/list"}, 18},
        {"missing list in option", {"prog", "-exclude=@/nonexistent/list"}, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(ReadAnswering(c.args), ::testing::ExitedWithCode(c.code), "");
    }
    // HELP and VERSION need no archive.
    Read({"-help"});
    Read({"-ver"});
}

TEST_F(ArgsTest, ListFileLines) {
    if (!PlatformReadsFiles()) GTEST_SKIP() << "the platform layer cannot open files yet";
    struct {
        const char* name;
        std::string content;
        Strings includes;
    } cases[] = {
        {"lf lines", "a.txt\nb\\c.txt\n", {"A.TXT", "B/C.TXT"}},
        {"crlf lines", "a.txt\r\nb.txt\r\n", {"A.TXT", "B.TXT"}},
        {"last line without end", "a.txt\nb.txt", {"A.TXT", "B.TXT"}},
        {"empty line ends the file", "a\nb\n\nc\n", {"A", "B"}},
        {"empty crlf line ends the file", "a\r\n\r\nc\r\n", {"A"}},
        {"leading blanks skipped", " \t a b \nc", {"A B ", "C"}},
        {"blank line is an empty item", "a\n   \nc", {"A", "", "C"}},
        {"no list prefix or directory test", "@LIST\nC:\\OUT\n", {"@LIST", "C:/OUT"}},
        {"300 characters keep 250", std::string(300, 'x') + "\nz", {std::string(250, 'X'), "Z"}},
        {"cr kept inside a line", "a\rb\n", {"A\rB"}},
        {"cr of a long line", std::string(249, 'y') + "\r\n", {std::string(249, 'Y')}},
        // Lines across the 1024-byte block boundary: a CR LF split by it (CR
        // at 1023), and a line that starts in one block and ends in the next.
        {"crlf across blocks", std::string(800, 'a') + "\n" + std::string(222, 'b') + "\r\nlast",
         {std::string(250, 'A'), std::string(222, 'B'), "LAST"}},
        {"line across blocks", std::string(1020, 'a') + "\nbcdef\n", {std::string(250, 'A'), "BCDEF"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun();
        Reader().SetArchiveSpec("prog");
        Reader().ReadListFile(Write("list", c.content).c_str(), SpecKind::kInclude);
        run_->specs.include.Reverse();
        EXPECT_EQ(c.includes, Includes());
    }
}

TEST_F(ArgsTest, ListFileModesAndOptions) {
    if (!PlatformReadsFiles()) GTEST_SKIP() << "the platform layer cannot open files yet";
    // Option lines are applied where they are read; no line ever becomes the
    // archive, not even when none is set.
    std::string list = Write("list", "the\\archive\n-TEST\n  /sort=size\none\n");
    Reader().ReadListFile(list.c_str(), SpecKind::kInclude);
    EXPECT_STREQ("", run_->archive->archiveSpec);
    EXPECT_EQ(kModeTest, run_->settings.runMode);
    EXPECT_EQ(5u, run_->settings.sortSetting);
    EXPECT_EQ((Strings{"ONE", "THE/ARCHIVE"}), Includes());

    // In exclude mode every item is an exclude specification.
    Reader().ReadListFile(Write("ex", "*.sym\nprog\n").c_str(), SpecKind::kExclude);
    EXPECT_EQ((Strings{"PROG", "*.SYM"}), Excludes());

    // A list file named from inside another is read whole, and the outer one
    // goes on after it.
    std::string inner = Write("inner", "in1\nin2\n");
    std::string outer = Write("outer", "out1\n-include=@" + inner + "\nout2\n");
    NewRun();
    Read({"prog", "@" + outer, "last"});
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{"OUT1", "IN1", "IN2", "OUT2", "LAST"}), Includes());
}

TEST_F(ArgsTest, ListFileReports) {
    if (!PlatformReadsFiles()) GTEST_SKIP() << "the platform layer cannot open files yet";
    Reader().SetArchiveSpec("prog");
    std::string bad = Write("bad", "a\n-bogus\n");
    EXPECT_EXIT(Reader().ReadListFile(bad.c_str(), SpecKind::kInclude),
                ::testing::ExitedWithCode(4), "");
    std::string badValue = Write("badvalue", "/mask=hidden,x\n");
    EXPECT_EXIT(Reader().ReadListFile(badValue.c_str(), SpecKind::kInclude),
                ::testing::ExitedWithCode(5), "");
    // A list file that names itself ends in the list-file report, not in a
    // stack overflow.
    std::string self = dir_ + "/self";
    Write("self", "a\n-include=@" + self + "\n");
    EXPECT_EXIT(Reader().ReadListFile(self.c_str(), SpecKind::kInclude),
                ::testing::ExitedWithCode(18), "");
    // A line longer than any name is no list line (a file of zeros would
    // otherwise be read for ever); one that just fits is kept as usual.
    std::string longLine = Write("long", "a\n" + std::string(65537, 'x') + "\nb\n");
    EXPECT_EXIT(Reader().ReadListFile(longLine.c_str(), SpecKind::kInclude),
                ::testing::ExitedWithCode(18), "");
    Reader().ReadListFile(Write("fits", std::string(65535, 'x') + "\r\nb\n").c_str(),
                          SpecKind::kInclude);
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{std::string(250, 'X'), "B"}), Includes());
}

TEST_F(ArgsTest, ListFromAPipeIsReadToItsEnd) {
    // The second line is written only once the first has been read: the read
    // that delivers the first is short, and the list goes on after it.
    int p[2];
    ASSERT_EQ(0, pipe(p));
    std::thread writer([&] {
        ASSERT_EQ(4, write(p[1], "one\n", 4));
        int left = 1;
        while (ioctl(p[1], FIONREAD, &left) == 0 && left > 0) usleep(1000);
        ASSERT_EQ(4, write(p[1], "two\n", 4));
        close(p[1]);
    });
    Reader().SetArchiveSpec("prog");
    Reader().ReadListFile(("/dev/fd/" + std::to_string(p[0])).c_str(), SpecKind::kInclude);
    writer.join();
    close(p[0]);
    run_->specs.include.Reverse();
    EXPECT_EQ((Strings{"ONE", "TWO"}), Includes());
}

}  // namespace
