// Self-extracting files made from archives of zip, 7z and Python's zipfile:
// extraction with and without directories, the test, console and print
// modes, exit codes, dates, attributes and permission bits, selection by
// date, list and existing file, and encrypted members.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

std::string Pseudo(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((i % 3 == 0) ? (x >> 24) : 'a' + (i / 7) % 5);
    }
    return s;
}

// The tree every archiver below packs: text, a binary that spans several
// decoder windows, an empty file and a subdirectory.
struct Source {
    std::string a = "hello, world\n";
    std::string bin = Pseudo(200000);
    std::string b = "below\n";
};

void WriteSource(const ScratchDir& d, const Source& s) {
    d.Write("src/a.txt", s.a);
    d.Write("src/bin.dat", s.bin);
    d.Write("src/empty.txt", "");
    d.Write("src/sub/b.txt", s.b);
}

struct Maker {
    const char* what;
    const char* command;  // run in src/, writes ../x.zip; empty: Python zipfile
};

TEST(ExtractRun, ArchivesOfEveryMakerExtractAndTest) {
    const Maker kMakers[] = {
        {"zip -0", "zip -q -0 -r ../x.zip a.txt bin.dat empty.txt sub"},
        {"zip deflate", "zip -q -9 -r ../x.zip a.txt bin.dat empty.txt sub"},
        {"7z copy", "7z a -tzip -mm=Copy ../x.zip a.txt bin.dat empty.txt sub >/dev/null"},
        {"7z deflate64", "7z a -tzip -mm=Deflate64 ../x.zip a.txt bin.dat empty.txt sub >/dev/null"},
        {"python zipfile", ""},
        // Written to a pipe: every member is followed by a data descriptor.
        {"zip streamed", "zip -q -r - a.txt bin.dat empty.txt sub | cat > ../x.zip"},
        {"python zipfile streamed",
         "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, 'w', 8); "
         "[z.write(n) for n in ['a.txt', 'bin.dat', 'empty.txt', 'sub/b.txt']]; z.close()\" "
         "| cat > ../x.zip"},
    };
    Source s;
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.what);
        ScratchDir d;
        WriteSource(d, s);
        if (m.command[0] != '\0') {
            RunResult r = Sh(m.command, d / "src");
            ASSERT_EQ(0, r.exitCode) << r.err;
        } else {
            PyZip(d / "x.zip", {{"a.txt", s.a, 0}, {"bin.dat", s.bin, 8}, {"empty.txt", "", 8},
                                {"sub/", "", 0, {2001, 9, 1, 0, 0, 0}, 0x10}, {"sub/b.txt", s.b, 8}});
        }
        MakeSfx(d / "x.zip", d / "x.exe");

        RunResult r = RunSfx(d / "x.exe", {"-directories", "out/"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_EQ(s.a, d.Read("out/a.txt"));
        EXPECT_TRUE(d.Read("out/bin.dat") == s.bin);
        EXPECT_TRUE(d.Exists("out/empty.txt"));
        EXPECT_EQ(s.b, d.Read("out/sub/b.txt"));

        // Without DIRECTORIES the stored folders are dropped.
        d.Write("flat/.keep", "");
        r = RunSfx(d / "x.exe", {"flat/"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_EQ(s.a, d.Read("flat/a.txt"));
        EXPECT_EQ(s.b, d.Read("flat/b.txt"));
        EXPECT_FALSE(d.Exists("flat/sub"));

        // Test mode writes nothing.
        d.Write("quiet/.keep", "");
        r = RunSfx(d / "x.exe", {"-test"}, d / "quiet");
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "bin.dat"));
        EXPECT_FALSE(d.Exists("quiet/a.txt"));
    }
}

TEST(ExtractRun, ConsoleAndPrintModes) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"one.txt", "first member\n"}, {"two.txt", "second member\n", 0}});
    MakeSfx(d / "x.zip", d / "x.exe");

    RunResult r = RunSfx(d / "x.exe", {"-console"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Has(r.out, "first member"));
    EXPECT_LT(r.out.find("one.txt"), r.out.find("first member"));
    EXPECT_LT(r.out.find("two.txt"), r.out.find("second member"));
    EXPECT_FALSE(d.Exists("one.txt"));

    // Every printed member is appended to the destination, run after run.
    for (int run = 0; run < 2; ++run) {
        r = RunSfx(d / "x.exe", {"-print=prn.out"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_TRUE(Has(r.out, "<to prn.out>"));
    }
    std::string once = "first member\nsecond member\n";
    EXPECT_EQ(once + once, d.Read("prn.out"));
    EXPECT_FALSE(d.Exists("one.txt"));
}

TEST(ExtractRun, ExitCodes) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"good.txt", "fine\n", 0}, {"bad.txt", "CORRUPTME", 0}});
    // Damage the stored data of bad.txt only: its CRC no longer fits.
    std::string zip = d.Read("x.zip");
    size_t at = zip.find("CORRUPTME");
    ASSERT_NE(std::string::npos, at);
    zip[at + 8] = 'F';
    testsupport::WriteFileBytes(d / "bad.zip", zip);
    MakeSfx(d / "x.zip", d / "x.exe");
    MakeSfx(d / "bad.zip", d / "bad.exe");

    struct Case {
        const char* exe;
        std::vector<std::string> args;
        int code;
        const char* report;
    };
    const Case kCases[] = {
        {"x.exe", {"-test"}, 0, ""},
        {"x.exe", {"-test", "nothing*.txt"}, 9, "(E9)"},
        {"bad.exe", {"-test"}, 1, "(W4)"},
        {"bad.exe", {"-test", "good.txt"}, 0, ""},
        // A list line without an end: the run ends instead of reading for ever.
        {"x.exe", {"-test", "@/dev/zero"}, 18, "(E18) Can't open list file: /dev/zero\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.args.back());
        RunResult r = RunSfx(d / c.exe, c.args, d.path());
        EXPECT_EQ(c.code, r.exitCode) << r.err;
        if (c.report[0] != '\0') {
            EXPECT_TRUE(Has(r.err, c.report)) << r.err;
        } else {
            EXPECT_EQ("", r.err);
        }
    }
}

// A file-size limit stops a write the way a full disk does: error 11, and
// the part of the member already written is removed.
TEST(ExtractRun, FileSizeLimitIsAFullDisk) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"big.dat", Pseudo(100000)}});
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("out/.keep", "");
    // 20 blocks of 512 bytes (the shell's unit for -f): the member does not fit.
    RunResult r = Sh("ulimit -f 20 && exec ./x.exe out/", d.path());
    EXPECT_EQ(0, r.signal);
    EXPECT_EQ(11, r.exitCode) << r.err;
    EXPECT_TRUE(Has(r.err, "(E11) Disk full, file: out/big.dat")) << r.err;
    EXPECT_FALSE(d.Exists("out/big.dat"));
}

time_t LocalTime(int y, int mo, int da, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = da;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

TEST(ExtractRun, DatesAttributesAndPermissionsAreRestored) {
    ScratchDir d;
    PyMember odd{"date.txt", "d", 8, {2001, 9, 1, 12, 34, 57}};  // stored as :56
    PyMember ro{"ro.txt", "r", 8};
    ro.external = 0x21;
    PyMember hidden{"hidden.txt", "h", 8};
    hidden.external = 0x26;
    PyMember exec{"run.sh", "#!/bin/sh\n", 8};
    exec.system = 3;
    exec.external = 0100751u << 16;
    PyMember foreign{"foreign.txt", "f", 8};
    foreign.system = 7;  // attributes of an unknown host are not used at creation
    foreign.external = 0x20;
    PyZip(d / "x.zip", {odd, ro, hidden, exec, foreign});
    MakeSfx(d / "x.zip", d / "x.exe");

    for (const char* mask : {"", "-mask=readonly"}) {
        SCOPED_TRACE(mask);
        std::string out = std::string(mask[0] ? "masked" : "plain") + "/";
        d.Write(out + ".keep", "");
        std::vector<std::string> args = {out};
        if (mask[0] != '\0') args.push_back(mask);
        RunResult r = RunSfx(d / "x.exe", args, d.path());
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;

        struct stat st;
        ASSERT_EQ(0, stat((d / (out + "date.txt")).c_str(), &st));
        EXPECT_EQ(LocalTime(2001, 9, 1, 12, 34, 56), st.st_mtime);
        EXPECT_EQ(mask[0] == '\0', (Mode(d / (out + "ro.txt")) & 0222) == 0);
        EXPECT_EQ(0751u, Mode(d / (out + "run.sh")) & 0777);
        EXPECT_NE(0u, Mode(d / (out + "foreign.txt")) & 0200);
        long dos = DosAttributes(d / (out + "hidden.txt"));
        if (dos >= 0) {
            EXPECT_EQ(0x06, dos & 0x06);
        }
    }
}

TEST(ExtractRun, SelectionByDateListAndExistingFiles) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"old.txt", "old", 8, {1995, 1, 1, 8, 0, 0}},
                        {"mid.txt", "mid", 8, {2001, 9, 1, 0, 0, 0}},
                        {"new.txt", "new", 8, {2010, 5, 5, 18, 0, 0}},
                        {"skip.log", "log", 8, {2001, 9, 1, 0, 0, 0}}});
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("list.lst", "mid.txt\nnew.txt\n");
    // List files whose lines are INCLUDE or EXCLUDE options, one naming another.
    d.Write("inc.lst", "-include=new.txt\n");
    d.Write("outer.lst", "-include=@../inc.lst\n");
    d.Write("exc.lst", "-exclude=*.log\n");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"after", {"-after=090101"}, {"mid.txt", "new.txt", "skip.log"}},
        {"before", {"-before=090101"}, {"mid.txt", "old.txt", "skip.log"}},
        {"exclude", {"-exclude=*.log"}, {"mid.txt", "new.txt", "old.txt"}},
        {"list file", {"@../list.lst"}, {"mid.txt", "new.txt"}},
        {"pattern and exclude list", {"*.*", "-exclude=@../list.lst"}, {"old.txt", "skip.log"}},
        {"include list holding an include", {"-include=@../inc.lst"}, {"new.txt"}},
        {"list naming such a list", {"@../outer.lst"}, {"new.txt"}},
        {"exclude list holding an exclude", {"-exclude=@../exc.lst"}, {"mid.txt", "new.txt", "old.txt"}},
    };
    int i = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string dir = "sel" + std::to_string(i++);
        d.Write(dir + "/.keep", "");
        RunResult r = RunSfx(d / "x.exe", c.args, d / dir);
        EXPECT_EQ(0, r.exitCode) << r.err;
        std::vector<std::string> got;
        for (const char* n : {"mid.txt", "new.txt", "old.txt", "skip.log"}) {
            if (d.Exists(dir + "/" + n)) got.push_back(n);
        }
        EXPECT_EQ(c.want, got);
    }

    // FRESHEN replaces older files only; UPDATE also adds missing ones.
    for (const char* mode : {"-extract=freshen", "-extract=update"}) {
        SCOPED_TRACE(mode);
        std::string dir = std::string(mode + 9) + "/";
        d.Write(dir + "old.txt", "newer on disk");
        d.Write(dir + "mid.txt", "older on disk");
        struct timespec times[2] = {};
        times[0].tv_sec = times[1].tv_sec = LocalTime(2000, 1, 1, 0, 0, 0);
        utimensat(AT_FDCWD, (d / (dir + "old.txt")).c_str(), times, 0);
        times[0].tv_sec = times[1].tv_sec = LocalTime(1990, 1, 1, 0, 0, 0);
        utimensat(AT_FDCWD, (d / (dir + "mid.txt")).c_str(), times, 0);
        RunResult r = RunSfx(d / "x.exe", {mode, "-overwrite", dir}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("newer on disk", d.Read(dir + "old.txt"));
        EXPECT_EQ("mid", d.Read(dir + "mid.txt"));
        EXPECT_EQ(std::string(mode) == "-extract=update", d.Exists(dir + "new.txt"));
    }
}

TEST(ExtractRun, EncryptedMembers) {
    ScratchDir d;
    d.Write("src/a.txt", "secret text\n");
    d.Write("src/b.txt", "more secret text\n");
    // zip to a pipe writes data descriptors: the check byte is then the time's.
    ASSERT_EQ(0, Sh("zip -q -P pw1 ../crc.zip a.txt b.txt", d / "src").exitCode);
    ASSERT_EQ(0, Sh("zip -q -P pw1 - a.txt b.txt > ../stream.zip", d / "src").exitCode);
    ASSERT_EQ(0, Sh("7z a -tzip -mm=Copy -ppw1 ../7z.zip a.txt b.txt >/dev/null", d / "src")
                     .exitCode);
    for (const char* name : {"crc", "stream", "7z"}) {
        SCOPED_TRACE(name);
        std::string exe = d / (std::string(name) + ".exe");
        MakeSfx(d / (std::string(name) + ".zip"), exe);
        std::string dir = std::string(name) + "/";
        d.Write(dir + "a.txt", "kept");

        const std::string wrong = WrongPassword(d / (std::string(name) + ".zip"));
        RunResult r = RunSfx(exe, {"-password=" + wrong, dir}, d.path());
        EXPECT_EQ(9, r.exitCode);
        EXPECT_TRUE(Has(r.err, "(W20) Warning! Incorrect password for file: a.txt")) << r.err;
        EXPECT_EQ("kept", d.Read(dir + "a.txt"));  // refused before the file is touched
        EXPECT_FALSE(d.Exists(dir + "b.txt"));

        r = RunSfx(exe, {dir}, d.path());
        EXPECT_TRUE(Has(r.err, "(W13) Warning! Skipping encrypted file: b.txt")) << r.err;
        EXPECT_FALSE(d.Exists(dir + "b.txt"));

        r = RunSfx(exe, {"-password=pw1", "-overwrite", dir}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("secret text\n", d.Read(dir + "a.txt"));
        EXPECT_EQ("more secret text\n", d.Read(dir + "b.txt"));
    }

    // A password given as an option is used whole, however long: only a
    // typed one has the prompt's 100-byte area.
    const std::string longPassword = std::string(60, 'p') + std::string(60, 'q');
    ASSERT_EQ(0, Sh("zip -q -P " + longPassword + " ../long.zip a.txt", d / "src").exitCode);
    MakeSfx(d / "long.zip", d / "long.exe");
    d.Write("long/.keep", "");
    RunResult r = RunSfx(d / "long.exe", {"-password=" + longPassword, "long/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("secret text\n", d.Read("long/a.txt"));
}

// An OS/2 EA list with one attribute ABC = "hi" (ASCII type), and the
// extra-field block that carries it stored, CRC as given.
std::string EaList() {
    std::string entry = std::string("\0\0\0\0\0\x03\x06\x00", 8) + std::string("ABC\0", 4) +
                        std::string("\xFD\xFF\x02\x00hi", 6);
    std::string list(4, '\0');
    list[0] = static_cast<char>(4 + entry.size());
    return list + entry;
}
std::string Le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}
std::string EaExtra(uint32_t crcXor) {
    std::string list = EaList();
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(list.data()), static_cast<uInt>(list.size())));
    uint32_t n = static_cast<uint32_t>(list.size());
    // ID 0x0009, data size, list size, type 0 (stored), CRC, the list.
    return Le(9, 2) + Le(10 + n, 2) + Le(n, 4) + Le(0, 2) + Le(crc ^ crcXor, 4) + list;
}

std::string Xattr(const std::string& path, const char* name) {
    char value[64];
    ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

TEST(ExtractRun, ExtendedAttributesAreAttached) {
    ScratchDir d;
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for name, data, extra, ext in [('ea.txt', b'e', '" + Hex(EaExtra(0)) + "', 0x20),\n"
        "        ('sub/', b'', '" + Hex(EaExtra(0)) + "', 0x10),\n"
        "        ('bad.txt', b'b', '" + Hex(EaExtra(1)) + "', 0x20)]:\n"
        "    zi = zipfile.ZipInfo(name, (2001, 9, 1, 0, 0, 0))\n"
        "    zi.create_system = 0\n"
        "    zi.external_attr = ext\n"
        "    zi.extra = bytes.fromhex(extra)\n"
        "    z.writestr(zi, data)\n"
        "z.close()\n";
    d.Write("mk.py", script);
    ASSERT_EQ(0, Sh("python3 mk.py x.zip", d.path()).exitCode);
    MakeSfx(d / "x.zip", d / "x.exe");
    if (setxattr(d.path().c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs";

    RunResult r = RunSfx(d / "x.exe", {"-directories", "out/"}, d.path());
    EXPECT_EQ(1, r.exitCode);
    std::string hi("\xFD\xFF\x02\x00hi", 6);
    EXPECT_EQ(hi, Xattr(d / "out/ea.txt", "user.ABC"));
    EXPECT_EQ(hi, Xattr(d / "out/sub", "user.ABC"));
    EXPECT_EQ("", Xattr(d / "out/bad.txt", "user.ABC"));
    EXPECT_EQ("b", d.Read("out/bad.txt"));  // the data is extracted all the same
    EXPECT_EQ(2u, [&] {
        size_t n = 0;
        for (size_t at = r.out.find(" 22 bytes EAs"); at != std::string::npos;
             at = r.out.find(" 22 bytes EAs", at + 1)) ++n;
        return n;
    }()) << r.out;
    EXPECT_TRUE(Has(r.err, "(W4)")) << r.err;

    // Tested, the damaged block is reported although nothing is written;
    // without extended attributes it is not even read.
    r = RunSfx(d / "x.exe", {"-test"}, d.path());
    EXPECT_TRUE(Has(r.err, "(W4)")) << r.err;
    r = RunSfx(d / "x.exe", {"-noextended", "-overwrite", "-directories", "plain/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", Xattr(d / "plain/ea.txt", "user.ABC"));
}

}  // namespace
}  // namespace sfxtest
