// Authenticity records through whole runs: a file signed by mksfx --maker
// verifies in every mode that walks the members and shows the maker after
// them; damage to a marked member, marks without a record and two records
// each give their warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

const char kMaker[] = "ACME Software";
const char kFurther[] = "Licensed to the test suite.";

std::vector<testzip::Member> Members() {
    std::vector<testzip::Member> m(2);
    m[0].name = "one.txt";
    m[0].data = "FIRST MEMBER";
    m[1].name = "two.txt";
    m[1].data = "SECOND MEMBER";
    m[1].dateTime = 0x3C210000;
    return m;
}

void WriteZip(const ScratchDir& d, const std::string& name,
              const std::vector<testzip::Member>& members) {
    ASSERT_TRUE(testsupport::WriteFileBytes(d / name, testzip::Build(members).bytes));
}

// The verdict shown after the members: a line of the 34-character heading and
// the six-character code, the maker's line, then the further text. Answers
// the code, or "" when the lines are not there as expected.
std::string ShownCode(const std::string& out) {
    const std::string tail = std::string("\r\n") + kMaker + "\r\n" + kFurther;
    size_t at = out.rfind(tail);
    if (at == std::string::npos || at + tail.size() != out.size()) return "";
    size_t start = out.rfind("\r\n", at - 1);
    if (start == std::string::npos || at - (start + 2) != 34 + 6) return "";
    std::string code = out.substr(at - 6, 6);
    for (int i = 0; i < 6; ++i) {
        const char c = code[static_cast<size_t>(i)];
        if (i < 3 ? (c < 'A' || c > 'Z') : (c < '0' || c > '9')) return "";
    }
    return code;
}

TEST(AuthenticityRun, SignedFileVerifiesInEveryMode) {
    ScratchDir d;
    WriteZip(d, "x.zip", Members());
    RunResult made = testsupport::RunProgram(
        testsupport::MksfxBin(), {"--maker", kMaker, "--further", kFurther, d / "x.zip", d / "x.exe"});
    ASSERT_EQ(0, made.exitCode) << made.err;

    d.Write("out/.keep", "");
    std::string code;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-test"}, {"out/"}, {"-console"}, {"-print=p.out"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = RunSfx(d / "x.exe", args, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("", r.err);
        const std::string shown = ShownCode(r.out);
        EXPECT_NE("", shown) << r.out;
        if (code.empty()) code = shown;
        EXPECT_EQ(code, shown);  // the same maker, the same code
        EXPECT_LT(r.out.find("two.txt"), r.out.find(kMaker));
    }
    EXPECT_EQ("SECOND MEMBER", d.Read("out/two.txt"));
}

TEST(AuthenticityRun, DamageMissingAndDoubleRecordsAreReported) {
    ScratchDir d;
    WriteZip(d, "x.zip", Members());
    RunResult made = testsupport::RunProgram(testsupport::MksfxBin(),
                                             {"--maker", kMaker, d / "x.zip", d / "signed.exe"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    // One byte of two.txt's stored data changes; its headers stay as they were.
    std::string bytes = d.Read("signed.exe");
    size_t at = bytes.find("SECOND MEMBER");
    ASSERT_NE(std::string::npos, at);
    bytes[at] = 's';
    ASSERT_TRUE(testsupport::WriteFileBytes(d / "damaged.exe", bytes));
    ASSERT_EQ(0, Sh("chmod +x damaged.exe", d.path()).exitCode);
    d.Write("out/.keep", "");
    d.Write("cut/.keep", "");

    // Marked entries (internal bit 1, host 0) carrying no record, and two
    // marked entries carrying one each.
    std::vector<testzip::Member> marked = Members();
    for (testzip::Member& m : marked) m.internal = 2;
    WriteZip(d, "norecord.zip", marked);
    MakeSfx(d / "norecord.zip", d / "norecord.exe");
    std::string record;
    testzip::Put16(record, 7);
    testzip::Put16(record, 16);
    record += std::string(16, 'r');
    for (testzip::Member& m : marked) m.centralExtra = record;
    WriteZip(d, "two.zip", marked);
    MakeSfx(d / "two.zip", d / "two.exe");

    // Signed files whose two.txt cannot be decoded: a block of type 3, and a
    // stream cut after two stored blocks that already held all of its 65536
    // bytes (everything was decoded and written, with the stored CRC-32). And
    // one whose two.txt is stored with a method the stub does not decode: it
    // is skipped, as an unselected member is.
    struct Variant {
        const char* exe;
        uint16_t method;
        std::string data;
        std::string decoded;  // what the stored CRC-32 is taken of
    };
    const std::string text = "SECOND MEMBER";
    std::string full;
    for (int i = 0; i < 65536; ++i) full += static_cast<char>('a' + i % 26);
    const Variant kVariants[] = {
        {"badblock.exe", 8, "\x07" + text, text},
        {"cutshort.exe", 8,
         std::string("\x00\xff\xff\x00\x00", 5) + full.substr(0, 65535) +
             std::string("\x00\x01\x00\xfe\xff", 5) + full.substr(65535),
         full},
        {"method5.exe", 5, text, text},
    };
    for (const Variant& v : kVariants) {
        std::vector<testzip::Member> members = Members();
        members[1].method = v.method;
        members[1].data = v.data;
        members[1].overrideCrc = true;
        members[1].crcOverride = testzip::Crc32(v.decoded);
        WriteZip(d, "variant.zip", members);
        RunResult signedVariant = testsupport::RunProgram(
            testsupport::MksfxBin(), {"--maker", kMaker, d / "variant.zip", d / v.exe});
        ASSERT_EQ(0, signedVariant.exitCode) << signedVariant.err;
    }

    struct Case {
        const char* exe;
        std::vector<std::string> args;
        int code;
        std::vector<const char*> reports;  // in this order on standard error
        bool verified;
    };
    const Case kCases[] = {
        {"damaged.exe", {"-test"}, 1, {"(W4)", "(W23) Warning! Authenticity Verification Failed!"},
         false},
        {"damaged.exe", {"out/"}, 1, {"(W4)", "(W23)"}, false},
        {"damaged.exe", {"-test", "one.txt"}, 0, {}, true},  // the damage is not looked at
        {"badblock.exe", {"-test"}, 1, {"(W11)", "(W23)"}, false},
        {"cutshort.exe", {"cut/"}, 1, {"(W12)", "(W23)"}, false},
        {"method5.exe", {"-test"}, 1, {"(W18)"}, true},  // never decoded: no damage seen
        {"norecord.exe", {"-test"}, 1, {"(W22) Warning! Authenticity Verification Failed!"}, false},
        {"two.exe", {"-test"}, 1, {"(W22)"}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.exe) + " " + c.args.back());
        RunResult r = RunSfx(d / c.exe, c.args, d.path());
        EXPECT_EQ(c.code, r.exitCode) << r.out << r.err;
        size_t from = 0;
        for (const char* report : c.reports) {
            size_t found = r.err.find(report, from);
            EXPECT_NE(std::string::npos, found) << report << " in " << r.err;
            from = found == std::string::npos ? from : found + 1;
        }
        if (c.reports.empty()) {
            EXPECT_EQ("", r.err);
        }
        EXPECT_EQ(c.verified, Has(r.out, kMaker)) << r.out;
    }
}

}  // namespace
}  // namespace sfxtest
