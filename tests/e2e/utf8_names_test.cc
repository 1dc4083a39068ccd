// Member names as their makers wrote them: code page 437 names from DOS,
// OS/2 and Windows hosts, names marked UTF-8, Unicode Path extra fields that
// still belong to their name (and ones that do not), and Unix names kept as
// stored; the converted name is shown, matched and written. mksfx --maker
// keeps UTF-8 names from Unix hosts UTF-8 when it makes them host 0.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "archive/entry_name.h"
#include "support.h"

namespace sfxtest {
namespace {

constexpr uint16_t kDos = 20;              // host 0, version 2.0
constexpr uint16_t kUnix = (3 << 8) | 20;  // host 3
constexpr uint16_t kUtf8Flag = 0x0800;

// Every file and folder below root, relative, folders with a final '/'.
std::set<std::string> Tree(const std::string& root) {
    RunResult r = Sh("find . -mindepth 1 \\( -type d -printf '%P/\\n' \\) -o -printf '%P\\n'", root);
    std::set<std::string> out;
    size_t start = 0;
    for (size_t nl = r.out.find('\n'); nl != std::string::npos; nl = r.out.find('\n', start)) {
        out.insert(r.out.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// A Unicode Path extra field (0x7075, version 1) for the stored name whose
// CRC-32 it carries.
std::string UnicodePath(const std::string& crcOf, const std::string& utf8) {
    std::string field;
    testzip::Put16(field, 0x7075);
    testzip::Put16(field, static_cast<uint32_t>(5 + utf8.size()));
    field += '\x01';
    testzip::Put32(field, testzip::Crc32(crcOf));
    return field + utf8;
}

testzip::Member Entry(const std::string& name, uint16_t madeBy, uint16_t flags = 0,
                      const std::string& extra = "") {
    testzip::Member m;
    m.name = name;
    m.data = "member data";
    m.versionMadeBy = madeBy;
    m.flags = flags;
    m.centralExtra = extra;
    m.localExtra = extra;
    return m;
}

struct NameCase {
    const char* what;
    testzip::Member member;
    std::string written;  // below the target, with directories
};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const std::vector<NameCase>& Cases() {
    // A code page 437 name whose UTF-8 form outgrows the path: cut on a
    // character, both where it is read and where the target is put in front.
    static const std::string kLongStored =
        Repeat("\x82", 60) + "\\" + Repeat("\x82", 60) + "\\" + Repeat("\x82", 60) + "\\" +
        Repeat("\x82", 60) + ".txt";
    static const std::string kE = "\xC3\xA9";
    static const std::vector<NameCase> cases = {
        {"DOS host, code page 437", Entry("R\x82sum\x82.txt", kDos), "R\xC3\xA9sum\xC3\xA9.txt"},
        {"NTFS host, 437, '\\' separator", Entry("Gr\x81\xE1" "e\\\x84.txt", (10 << 8) | 20),
         "Gr\xC3\xBC\xC3\x9F" "e/\xC3\xA4.txt"},
        {"flag bit 11", Entry("caf\xC3\xA9.txt", kDos, kUtf8Flag), "caf\xC3\xA9.txt"},
        {"Unicode Path that matches",
         Entry("na\xEFve.txt", kDos, 0, UnicodePath("na\xEFve.txt", "na\xC3\xAFve.txt")),
         "na\xC3\xAFve.txt"},
        {"Unicode Path of another name (437 then)",
         Entry("old\x94.txt", kDos, 0, UnicodePath("renamed.txt", "new.txt")),
         "old\xC3\xB6.txt"},
        {"Unix host, Latin-1 bytes as stored", Entry("lat\xE9n.txt", kUnix), "lat\xE9n.txt"},
        {"Unix host, UTF-8 as stored", Entry("unix-\xC3\xBC.txt", kUnix), "unix-\xC3\xBC.txt"},
        {"DOS host, ASCII", Entry("plain.txt", kDos), "plain.txt"},
        {"longer than a path once converted", Entry(kLongStored, kDos),
         Repeat(kE, 60) + "/" + Repeat(kE, 60) + "/" + Repeat(kE, 7)},
    };
    return cases;
}

std::string MakeNamesSfx(const ScratchDir& d) {
    std::vector<testzip::Member> members;
    for (const NameCase& c : Cases()) members.push_back(c.member);
    d.Write("names.zip", testzip::Build(members).bytes);
    MakeSfx(d / "names.zip", d / "names.exe");
    return d / "names.exe";
}

bool AllValidUtf8(const std::string& text) {
    return IsValidUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Utf8Names, ExtractedAndShownConverted) {
    ScratchDir d;
    const std::string sfx = MakeNamesSfx(d);
    d.Write("t/.keep", "");
    RunResult r = RunSfx(sfx, {"-directories", "t/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    const std::set<std::string> tree = Tree(d / "t");
    for (const NameCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1u, tree.count(c.written)) << Hex(c.written);
        // A name from the archive is shown as it is written.
        EXPECT_TRUE(Has(r.out, c.written)) << r.out;
    }
    // Every name made is UTF-8 but the Unix name stored in Latin-1.
    for (const std::string& name : tree) {
        if (name != "lat\xE9n.txt") {
            EXPECT_TRUE(AllValidUtf8(name)) << Hex(name);
        }
    }

    // The test listing shows the same names.
    RunResult listed = RunSfx(sfx, {"-test"}, d.path());
    EXPECT_EQ(0, listed.exitCode) << listed.err;
    for (const NameCase& c : Cases()) {
        if (c.written.find('/') == std::string::npos) {
            EXPECT_TRUE(Has(listed.out, c.written)) << c.what << "\n" << listed.out;
        }
    }
    EXPECT_FALSE(Has(listed.out, "R\x82sum")) << listed.out;
}

TEST(Utf8Names, PatternsMatchTheConvertedName) {
    ScratchDir d;
    const std::string sfx = MakeNamesSfx(d);
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> want;
    };
    const Case kCases[] = {
        {{"-include=R\xC3\xA9sum\xC3\xA9.txt"}, {"R\xC3\xA9sum\xC3\xA9.txt"}},
        {{"-include=old\xC3\xB6.txt"}, {"old\xC3\xB6.txt"}},
        {{"-include=*.txt", "-exclude=na\xC3\xAFve.txt", "-exclude=Gr\xC3\xBC*", "-exclude=lat*",
          "-exclude=unix*"},
         {"R\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9.txt", "old\xC3\xB6.txt", "plain.txt"}},
    };
    int run = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0]);
        const std::string target = "run" + std::to_string(run++) + "/";
        d.Write(target + ".keep", "");
        std::vector<std::string> args = c.args;
        args.push_back(target);
        RunResult r = RunSfx(sfx, args, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        std::set<std::string> got = Tree(d / target);
        got.erase(".keep");
        EXPECT_EQ(c.want, got);
    }
}

// Short names keep whole characters of the converted name.
TEST(Utf8Names, ShortNamesNeverSplitACharacter) {
    ScratchDir d;
    d.Write("s.zip", testzip::Build({Entry("abcdefg\x82x.t\x82z", kDos)}).bytes);
    MakeSfx(d / "s.zip", d / "s.exe");
    d.Write("t/.keep", "");
    RunResult r = RunSfx(d / "s.exe", {"-nametype=short", "t/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ((std::set<std::string>{".keep", "ABCDEFG.T\xC3\xA9"}), Tree(d / "t"));
}

// A marked archive's entries all say host 0, which makes names without bit 11
// code page 437: UTF-8 names from a Unix archiver are marked UTF-8 in both
// headers, so they come out as they went in.
TEST(Utf8Names, MarkingKeepsUnixUtf8Names) {
    ScratchDir d;
    const std::string kUtf8 = "unix-\xC3\xBC.txt";
    d.Write("m.zip", testzip::Build({Entry(kUtf8, kUnix), Entry("plain.txt", kUnix),
                                      Entry("dos\x81.txt", kDos)})
                         .bytes);
    RunResult made = testsupport::RunProgram(testsupport::MksfxBin(),
                                             {"--maker", "Maker", d / "m.zip", d / "m.exe"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    d.Write("t/.keep", "");
    RunResult r = RunSfx(d / "m.exe", {"t/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ((std::set<std::string>{".keep", kUtf8, "plain.txt", "dos\xC3\xBC.txt"}),
              Tree(d / "t"));

    // Bit 11 in the local and the central header of that name alone.
    const std::string out = testsupport::ReadFileBytes(d / "m.exe");
    auto flagsBefore = [&](const std::string& name, size_t nth) {
        size_t at = std::string::npos;
        for (size_t i = 0, from = 0; i <= nth; ++i, from = at + 1) at = out.find(name, from);
        if (at == std::string::npos) return -1;
        const size_t header = nth == 0 ? at - 30 + 6 : at - 46 + 8;  // local, then central
        return int(uint8_t(out[header])) | int(uint8_t(out[header + 1])) << 8;
    };
    EXPECT_EQ(kUtf8Flag, flagsBefore(kUtf8, 0) & kUtf8Flag);
    EXPECT_EQ(kUtf8Flag, flagsBefore(kUtf8, 1) & kUtf8Flag);
    EXPECT_EQ(0, flagsBefore("plain.txt", 0) & kUtf8Flag);
    EXPECT_EQ(0, flagsBefore("plain.txt", 1) & kUtf8Flag);
}

}  // namespace
}  // namespace sfxtest
