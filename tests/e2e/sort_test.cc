// The order in which a self-extracting file walks its members, seen from the
// outside: the names on the -test progress lines, or the order in which
// printed members reach the print file.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// The member names of the progress lines, in order: the text after " file "
// up to the two spaces that end the name.
std::vector<std::string> ProgressNames(const std::string& out) {
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = out.find(" file ", at)) != std::string::npos) {
        at += 6;
        size_t end = out.find("  ", at);
        if (end == std::string::npos) break;
        names.push_back(out.substr(at, end - at));
        at = end;
    }
    return names;
}

std::vector<std::string> TestOrder(const std::string& exe, std::vector<std::string> args,
                                   const std::string& workDir) {
    args.insert(args.begin(), "-test");
    RunResult r = RunSfx(exe, args, workDir);
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    return ProgressNames(r.out);
}

TEST(SortRun, NameAndExtensionKeysAndWherePrintLetsSortWork) {
    ScratchDir d;
    // Each member's data is its name, so the print file shows the walk.
    std::vector<PyMember> members;
    for (const char* n : {"README.TXT", "X.", "B.C", "README", "A.C", "DIR.X/FILE"})
        members.push_back({n, n});
    PyZip(d / "x.zip", members);
    MakeSfx(d / "x.zip", d / "x.exe");

    const std::vector<std::string> archive = {"README.TXT", "X.", "B.C", "README", "A.C",
                                              "DIR.X/FILE"};
    const std::vector<std::string> byName = {"A.C", "B.C", "DIR.X/FILE", "README", "README.TXT",
                                             "X."};
    const std::vector<std::string> byExtension = {"DIR.X/FILE", "README", "X.", "A.C", "B.C",
                                                  "README.TXT"};
    std::vector<std::string> byNameDown(byName.rbegin(), byName.rend());
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {{}, archive},
        {{"-sort"}, byName},
        {{"-sort=name"}, byName},
        {{"-sort=-name"}, byNameDown},
        {{"-sort=ext"}, byExtension},
        {{"-sort=+extension"}, byExtension},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.empty() ? "no sort" : c.args[0]);
        EXPECT_EQ(c.want, TestOrder(d / "x.exe", c.args, d.path()));
    }

    // SORT before the run mode PRINT orders the printed members; after it the
    // archive order stays.
    struct PrintCase {
        std::vector<std::string> args;
        const char* file;
        std::vector<std::string> want;
    };
    const PrintCase kPrint[] = {
        {{"-sort=name", "-print=sorted.prn"}, "sorted.prn", byName},
        {{"-print=plain.prn", "-sort=name"}, "plain.prn", archive},
    };
    for (const PrintCase& c : kPrint) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunResult r = RunSfx(d / "x.exe", c.args, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        std::string expected;
        for (const std::string& n : c.want) expected += n;
        EXPECT_EQ(expected, d.Read(c.file));
    }
}

TEST(SortRun, DescendingDateIsTheExactReverseEvenForEqualDates) {
    ScratchDir d;
    // Nine members sharing three dates; each name starts with its year.
    const int kYears[] = {1999, 2005, 1990};
    std::vector<PyMember> members;
    for (int i = 0; i < 9; ++i) {
        PyMember m{std::to_string(kYears[i % 3]) + "_" + std::to_string(i), "x"};
        m.date[0] = kYears[i % 3];
        members.push_back(m);
    }
    PyZip(d / "x.zip", members);
    MakeSfx(d / "x.zip", d / "x.exe");

    std::vector<std::string> up = TestOrder(d / "x.exe", {"-sort=date"}, d.path());
    std::vector<std::string> down = TestOrder(d / "x.exe", {"-sort=-date"}, d.path());
    ASSERT_EQ(9u, up.size());
    std::vector<std::string> years;
    for (const std::string& n : up) years.push_back(n.substr(0, 4));
    EXPECT_TRUE(std::is_sorted(years.begin(), years.end())) << testing::PrintToString(up);
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(up, down);
}

TEST(SortRun, RatioPutsStoredEmptyAndGrownMembersBeforeShrunkOnes) {
    ScratchDir d;
    std::string noise(3000, '\0');
    uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string half;  // text that deflates to roughly half or less, not to nothing
    for (int i = 0; i < 3000; ++i) half += (i % 2) ? noise[i] : 'a';
    PyZip(d / "x.zip", {{"most.txt", std::string(3000, 'z'), 8},
                        {"stored.txt", std::string(3000, 'z'), 0},
                        {"some.txt", half, 8},
                        {"grown.bin", noise, 8},
                        {"empty.txt", "", 8}});
    MakeSfx(d / "x.zip", d / "x.exe");

    std::vector<std::string> order = TestOrder(d / "x.exe", {"-sort=ratio"}, d.path());
    ASSERT_EQ(5u, order.size());
    // The three members that save nothing come first, in any order among them.
    std::vector<std::string> first(order.begin(), order.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ((std::vector<std::string>{"empty.txt", "grown.bin", "stored.txt"}), first);
    EXPECT_EQ("some.txt", order[3]);
    EXPECT_EQ("most.txt", order[4]);

    std::vector<std::string> down = TestOrder(d / "x.exe", {"-sort=-ratio"}, d.path());
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(order, down);
}

}  // namespace
}  // namespace sfxtest
