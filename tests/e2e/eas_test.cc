// Extended attributes carried in the local extra field (block 0x0009) through
// whole runs: a file and a directory receive them as user.* attributes and the
// progress line tells their size; damaged or hostile blocks give their report
// (or none with -noextended), and the member itself is still extracted.

#include <sys/xattr.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

using testzip::Put16;
using testzip::Put32;

// One FEA2 entry: next-entry offset (0 for the last), flags, name length,
// value length, name and NUL, value.
std::string Fea2(const std::string& name, const std::string& value, bool last) {
    std::string e;
    Put32(e, 0);
    e += '\0';
    e += static_cast<char>(name.size());
    Put16(e, static_cast<uint32_t>(value.size()));
    e += name + '\0' + value;
    if (!last) {
        while (e.size() % 4 != 0) e += '\0';
        e[0] = static_cast<char>(e.size());
    }
    return e;
}

// An FEA2LIST: cbList (the whole length), then the entries.
std::string Fea2List(const std::string& entries) {
    std::string list;
    Put32(list, static_cast<uint32_t>(4 + entries.size()));
    return list + entries;
}

using testsupport::RawDeflate;

struct EaBlock {
    std::string packed;
    uint32_t dataSize;  // 10 + packed length unless a case lies about it
    uint32_t listSize;
    uint16_t type;      // 0 stored, else deflated
    uint32_t crc;
};

std::string EaField(const EaBlock& b) {
    std::string f;
    Put16(f, 0x0009);
    Put16(f, b.dataSize);
    Put32(f, b.listSize);
    Put16(f, b.type);
    Put32(f, b.crc);
    return f + b.packed;
}

EaBlock Stored(const std::string& list) {
    return {list, static_cast<uint32_t>(10 + list.size()), static_cast<uint32_t>(list.size()), 0,
            testzip::Crc32(list)};
}

EaBlock Deflated(const std::string& list) {
    std::string packed = RawDeflate(list);
    return {packed, static_cast<uint32_t>(10 + packed.size()), static_cast<uint32_t>(list.size()),
            8, testzip::Crc32(list)};
}

// The value of user.<name>, or "<none>".
std::string Xattr(const std::string& path, const std::string& name) {
    char value[512];
    ssize_t n = getxattr(path.c_str(), ("user." + name).c_str(), value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

bool UserXattrsWork(const ScratchDir& d) {
    std::string probe = d.Write("probe", "");
    return setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
}

// An EA value as OS/2 keeps it: the type word EAT_ASCII, the length, the text.
std::string AsciiValue(const std::string& text) {
    std::string v;
    Put16(v, 0xFFFD);
    Put16(v, static_cast<uint32_t>(text.size()));
    return v + text;
}

// A self-extracting file of one stored member whose local extra field is
// `field`.
void MakeOne(const ScratchDir& d, const std::string& exe, const std::string& field) {
    testzip::Member m;
    m.name = "file.txt";
    m.data = "payload";
    m.localExtra = field;
    testsupport::WriteFileBytes(d / (exe + ".zip"), testzip::Build({m}).bytes);
    MakeSfx(d / (exe + ".zip"), d / exe);
}

TEST(EaRun, FileAndDirectoryReceiveTheirAttributes) {
    ScratchDir d;
    if (!UserXattrsWork(d)) GTEST_SKIP() << "the scratch file system refuses user attributes";
    const std::string fileList = Fea2List(Fea2("AUTHOR", AsciiValue("Ann"), false) +
                                          Fea2(".SUBJECT", AsciiValue("Minutes"), true));
    const std::string dirList = Fea2List(Fea2(".COMMENTS", AsciiValue("folder note"), true));
    const std::string bigList = Fea2List(Fea2(".TYPE", AsciiValue("Plain Text"), true));
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    // Python's zipfile writes the extra field into the local header as given;
    // the deflated member checks that its data are decoded afresh after its
    // deflated EA block.
    struct Entry {
        const char* name;
        std::string data;
        int method;
        std::string extra;
        uint32_t external;
    };
    const Entry kEntries[] = {
        {"sub/", "", 0, EaField(Deflated(dirList)), 0x10},
        {"sub/file.txt", "payload", 0, EaField(Stored(fileList)), 0x20},
        {"sub/big.txt", text, 8, EaField(Deflated(bigList)), 0x20},
    };
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const Entry& e : kEntries) {
        script += "zi = zipfile.ZipInfo('" + std::string(e.name) + "', (2001, 9, 1, 0, 0, 0))\n"
                  "zi.compress_type = " + std::to_string(e.method) + "\n"
                  "zi.external_attr = " + std::to_string(e.external) + "\n"
                  "zi.extra = bytes.fromhex('" + Hex(e.extra) + "')\n"
                  "z.writestr(zi, bytes.fromhex('" + Hex(e.data) + "'))\n";
    }
    script += "z.close()\n";
    d.Write("x.py", script);
    RunResult made = Sh("python3 x.py x.zip", d.path());
    ASSERT_EQ(0, made.exitCode) << made.err;
    MakeSfx(d / "x.zip", d / "x.exe");

    RunResult r = RunSfx(d / "x.exe", {"-directories", "out/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ("payload", d.Read("out/sub/file.txt"));
    EXPECT_EQ(AsciiValue("Ann"), Xattr(d / "out/sub/file.txt", "AUTHOR"));
    EXPECT_EQ(AsciiValue("Minutes"), Xattr(d / "out/sub/file.txt", ".SUBJECT"));
    EXPECT_EQ(AsciiValue("folder note"), Xattr(d / "out/sub", ".COMMENTS"));
    EXPECT_TRUE(d.Read("out/sub/big.txt") == text);
    EXPECT_EQ(AsciiValue("Plain Text"), Xattr(d / "out/sub/big.txt", ".TYPE"));
    // Each line ends with the list's cbList, after the name and its two spaces.
    for (const std::string& line :
         {"file out/sub/   " + std::to_string(dirList.size()) + " bytes EAs\r\n",
          "file out/sub/file.txt   " + std::to_string(fileList.size()) + " bytes EAs\r\n"}) {
        EXPECT_TRUE(Has(r.out, line)) << line << r.out;
    }
}

TEST(EaRun, DamagedAndHostileBlocksLeaveTheMemberWithoutAttributes) {
    ScratchDir d;
    if (!UserXattrsWork(d)) GTEST_SKIP() << "the scratch file system refuses user attributes";
    const std::string list = Fea2List(Fea2("AUTHOR", AsciiValue("Ann"), true));
    EaBlock badCrc = Stored(list);
    badCrc.crc ^= 1;
    EaBlock pastField = Stored(list);
    pastField.dataSize += 40;
    EaBlock huge = Deflated(list);
    huge.listSize = 0xFFFFFFF0u;
    // cbList claims more than the block; the CRC over the block still fits.
    std::string longList = list;
    longList[0] = static_cast<char>(list.size() + 100);
    EaBlock longCb = Stored(longList);
    // An entry whose name runs past the end of the list.
    std::string badEntry = list;
    badEntry[5 + 4] = static_cast<char>(60);
    EaBlock nameOut = Stored(badEntry);

    struct Case {
        const char* what;
        EaBlock block;
        std::vector<std::string> args;  // the target folder out/ is added
        const char* report;             // "" for none
    };
    const Case kCases[] = {
        {"bad CRC", badCrc, {}, "(W4) Warning! file fails CRC check "},
        {"bad CRC, test mode", badCrc, {"-test"}, "(W4)"},
        {"bad CRC ignored", badCrc, {"-noextended"}, ""},
        {"data size past the field", pastField, {}, "(W4)"},
        {"list size huge", huge, {}, "(W4)"},
        {"data size 10", {"", 10, 4, 0, 0}, {}, "(W27) Warning! Insufficient memory"},
        {"cbList past the block", longCb, {}, ""},
        {"name past the list", nameOut, {}, ""},
    };
    int i = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string exe = "x" + std::to_string(i++) + ".exe";
        MakeOne(d, exe, EaField(c.block));
        std::vector<std::string> args = c.args;
        const bool test = !args.empty() && args[0] == "-test";
        args.push_back("out/");
        ASSERT_EQ(0, Sh("rm -rf out && mkdir out", d.path()).exitCode);
        RunResult r = RunSfx(d / exe, args, d.path());
        // The member is still done (counted: no error 9), only its EAs are lost.
        EXPECT_EQ(c.report[0] != '\0' ? 1 : 0, r.exitCode) << r.out << r.err;
        if (c.report[0] != '\0') {
            EXPECT_TRUE(Has(r.err, c.report)) << r.err;
        } else {
            EXPECT_EQ("", r.err);
        }
        EXPECT_FALSE(Has(r.out, "bytes EAs")) << r.out;
        if (test) {
            EXPECT_TRUE(Has(r.out, "file.txt")) << r.out;
            EXPECT_FALSE(d.Exists("out/file.txt"));
        } else {
            EXPECT_EQ("payload", d.Read("out/file.txt"));
            EXPECT_EQ("<none>", Xattr(d / "out/file.txt", "AUTHOR"));
        }
    }
}

}  // namespace
}  // namespace sfxtest
