// Short names: the 8.3 conversion and when it applies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/shortname.h"
#include "options/options.h"
#include "support.h"

namespace {

struct ShortCase {
    const char* name;
    const char* want;
};
const ShortCase kShortCases[] = {
    {"Long File Name.Text", "LONG_FIL.TEX"},
    {"archive.tar.gz", "ARCHIVE.GZ"},         // between the first and last dot: dropped
    {"README", "README"},
    {"ReadMeFirst", "READMEFI"},
    {".profile", ".PRO"},
    {"../X.TXT", "./X.TXT"},
    {"My Docs/Report [1].doc", "MY_DOCS/REPORT_!.DOC"},
    {"Very Long Directory/", "VERY_LON/"},
    {"C:/X.TXT", "C!/X.TXT"},
    {"/X.TXT", "/X.TXT"},                     // the leading '/' stays in the first component
    {"/LongDirectory/x", "/LONGDIR/X"},
    {"a;b=c.x,y", "A!B!C.X!Y"},
    {"LONGNAME1.TXT", "LONGNAME.TXT"},
    {"LONGNAME2.TXT", "LONGNAME.TXT"},
    {"MYDISKLABEL", "MYDISKLA"},
    {"", ""},
    {"A//B", "A//B"},                         // empty components stay empty
    {"x+\"<>|\xE9.abcd", "X+\"<>|\xE9.ABC"},  // passed through, only a-z upper-cased
    {"*?", "*?"},
    {"a b c d e f g h", "A_B_C_D_"},
    {"name.", "NAME."},
    {"........", "."},
    // UTF-8 names keep whole characters: a cut that would split one ends before it.
    {"abcdefg\xC3\xA9x.ab\xC3\xA9", "ABCDEFG.AB"},
    {"\xC3\xA9t\xC3\xA9.\xE2\x82\xAC\xE2\x82\xAC", "\xC3\xA9T\xC3\xA9.\xE2\x82\xAC"},
};

TEST(ToShortName, Cases) {
    for (const ShortCase& c : kShortCases) {
        SCOPED_TRACE(c.name);
        char out[260];
        std::memset(out, 'Z', sizeof out);
        ToShortName(c.name, out);
        EXPECT_STREQ(c.want, out);
    }
}

// Longest names and components stay inside the 260-byte result (ASan).
TEST(ToShortName, LongInputStaysBounded) {
    const std::string inputs[] = {
        std::string(259, 'a'),
        std::string(259, '/'),
        std::string(258, 'x') + ".",
        std::string(2000, 'a') + ".txt/" + std::string(2000, 'b'),
    };
    for (const std::string& in : inputs) {
        std::vector<char> out(260);
        ToShortName(in.c_str(), out.data());
        EXPECT_LT(std::strlen(out.data()), 260u);
    }
}

TEST(ShortNameIfFat, FollowsTheNameType) {
    testsupport::ScratchDir scratch;  // never on FAT here
    const std::string target = scratch.path() + "/";
    struct Case {
        uint32_t nameType;
        const char* want;
    };
    const Case cases[] = {
        {kNameShort, "SUB_DIRE/LONG_FIL.TEX"},
        {kNameLong, "Sub Directory/Long File.Text"},
        {kNameAuto, "Sub Directory/Long File.Text"},
    };
    ShortNameCache names;  // one for every case, as for the entries of a run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameType);
        char name[260] = "Sub Directory/Long File.Text";
        names.ShortNameIfFat(c.nameType, target.c_str(), name);
        EXPECT_STREQ(c.want, name);
        std::strcpy(name, "Sub Directory/Long File.Text");
        names.ShortNameIfFat(c.nameType, "", name);  // the current directory
        EXPECT_STREQ(c.want, name);
    }
}

}  // namespace
