// Permissions as a user who is not root meets them: directory modes from the
// archive come after the members below them are written, a directory the
// user closed to writing stays closed, and a read-only member keeps its
// extended attributes and hidden/system bits. The stub runs as nobody.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"
#include "unprivileged.h"

namespace sfxtest {
namespace {

using testzip::Member;
using testzip::Put16;
using testzip::Put32;

// Packs the Unix mode into the upper 16 bits of the external attributes and the DOS bits into the
// lower 16, so 0100644 with 0x20 gives 0x81A40020. The high byte 3 of versionMadeBy marks the
// entry as made on Unix.
Member Unix(const std::string& name, uint32_t mode, uint32_t dosBits, const std::string& data = "") {
    return Member{.name = name, .data = data, .external = (mode << 16) | dosBits,
                  .versionMadeBy = 0x0314};
}

// The extra field holding one stored OS/2 EA, ABC = "hi" (ASCII type).
std::string EaField() {
    // The 3 and 6 written below match the three name bytes and six value bytes appended after
    // them. That makes the entry 18 bytes and the list, with its own 4-byte length, 22 bytes,
    // which is the size the third row expects to see reported.
    std::string entry;
    Put32(entry, 0);
    entry += '\0';
    entry += '\3';
    Put16(entry, 6);
    entry += std::string("ABC\0", 4) + std::string("\xFD\xFF\x02\x00hi", 6);
    std::string list;
    Put32(list, static_cast<uint32_t>(4 + entry.size()));
    list += entry;
    std::string f;
    // The field's data size is its own 10 header bytes (list length, a zero 16-bit value and the
    // CRC) plus the stored list, here 10 + 22 = 32.
    Put16(f, 0x0009);
    Put16(f, static_cast<uint32_t>(10 + list.size()));
    Put32(f, static_cast<uint32_t>(list.size()));
    Put16(f, 0);
    Put32(f, testzip::Crc32(list));
    return f + list;
}

std::string Xattr(const std::string& path, const char* name) {
    char value[64];
    ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

// One scenario. plant prepares the target t once t exists. after checks t once the stub has run.
// Each entry of reports must appear somewhere in the merged output.
struct Row {
    const char* what;
    std::vector<Member> members;
    std::vector<std::string> args;           // the target t/ follows them
    std::function<void(const std::string& t)> plant;  // t exists, nobody's, 0755
    int exitCode;
    std::vector<std::string> reports;
    std::function<void(const std::string& t)> after;
};

TEST(Permissions, AsNobody) {
    if (!testsupport::Nobody().available) GTEST_SKIP() << testsupport::Nobody().why;
    const Row kRows[] = {
        {"directory modes come after the members below them",
         {Unix("d/", 040555, 0x10), Unix("d/e/", 040500, 0x10), Unix("d/e/f.txt", 0100644, 0x20, "f"),
          Unix("d/in.txt", 0100644, 0x20, "in"), Unix("x/", 040644, 0x10),
          Unix("x/y.txt", 0100644, 0x20, "y")},
         {"-directories"}, [](const std::string&) {}, 0, {},
         [](const std::string& t) {
             // d is 0555, d/e is 0500 and x lacks its search bit, so these members could only have
             // been written if the modes were set after them.
             EXPECT_EQ("f", testsupport::ReadFileBytes(t + "/d/e/f.txt"));
             EXPECT_EQ("in", testsupport::ReadFileBytes(t + "/d/in.txt"));
             EXPECT_EQ("y", testsupport::ReadFileBytes(t + "/x/y.txt"));
             EXPECT_EQ(0555u, Mode(t + "/d") & 07777);
             EXPECT_EQ(0500u, Mode(t + "/d/e") & 07777);
             EXPECT_EQ(0644u, Mode(t + "/x") & 07777);
         }},
        {"a directory closed to writing stays closed",
         {Unix("a.txt", 0100644, 0x20, "a"), Unix("sub/b.txt", 0100644, 0x22, "b")},
         {"-directories", "-overwrite=all"},
         [](const std::string& t) {
             // t and sub are both 0555, so nobody cannot create a.txt or sub/b.txt. sub belongs to
             // nobody, who could change its mode, so the check that it is still 0555 shows the
             // stub left it alone.
             mkdir((t + "/sub").c_str(), 0555);
             testsupport::GiveToNobody(t + "/sub");
             chmod(t.c_str(), 0555);
         },
         9, {"(W1) Warning! can't create: t/a.txt", "(W1) Warning! can't create: t/sub/b.txt",
             "(E9) No file(s) found"},
         [](const std::string& t) {
             EXPECT_EQ(0555u, Mode(t) & 07777);
             EXPECT_EQ(0555u, Mode(t + "/sub") & 07777);
             EXPECT_FALSE(testsupport::ReadFileBytes(t + "/a.txt") == "a");
             chmod(t.c_str(), 0755);
         }},
        {"a read-only member keeps its EAs and hidden bit",
         {[] {
             // The stored 0x23 holds bit 0x01 besides the hidden bit 0x02; the check below expects
             // 0x22, with the mode staying 0444.
             Member m = Unix("ro.txt", 0100444, 0x23, "r");
             m.localExtra = EaField();
             return m;
         }()},
         {}, [](const std::string&) {}, 0, {" 22 bytes EAs"},
         [](const std::string& t) {
             EXPECT_EQ(0444u, Mode(t + "/ro.txt") & 07777);
             EXPECT_EQ(std::string("\xFD\xFF\x02\x00hi", 6), Xattr(t + "/ro.txt", "user.ABC"));
             EXPECT_EQ(0x22, DosAttributes(t + "/ro.txt"));
         }},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        ScratchDir d;
        // Opens the scratch folder to others so that nobody can reach t inside it.
        ASSERT_EQ(0, chmod(d.path().c_str(), 0755));
        // A failed probe skips the whole test, including rows not yet run, since GTEST_SKIP
        // returns from the test body.
        if (setxattr(d.path().c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs";
        d.Write("x.zip", testzip::Build(row.members).bytes);
        MakeSfx(d / "x.zip", d / "x.exe");
        ASSERT_EQ(0, mkdir((d / "t").c_str(), 0755));
        testsupport::GiveToNobody(d / "t");
        row.plant(d / "t");
        std::vector<std::string> args = row.args;
        args.push_back("t/");
        RunOptions options;
        options.workDir = d.path();
        // Standard error joins standard output, so the reports are searched in r.out alone.
        options.mergeStderr = true;
        RunResult r = testsupport::RunAsNobody(d / "x.exe", args, options);
        EXPECT_EQ(row.exitCode, r.exitCode) << r.out;
        for (const std::string& report : row.reports) EXPECT_TRUE(Has(r.out, report)) << report << "\n" << r.out;
        row.after(d / "t");
    }
}

}  // namespace
}  // namespace sfxtest
