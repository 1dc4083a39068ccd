// Short names chosen by the file system of the target: the simulated platform
// puts a folder on a FAT volume.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/shortname.h"
#include "options/options.h"
#include "platform/sim.h"

namespace {

// The tests are built with RTTI and the program without, so UBSan's vptr
// check must not meet ZipOptions: the setting is swapped in here only.
__attribute__((no_sanitize("vptr"))) uint32_t SwapNameType(uint32_t value) {
    const uint32_t old = gOptions.nameType;
    gOptions.nameType = value;
    return old;
}

TEST(ShortNameIfFat, AutoShortensOnlyOnFat) {
    char pattern[] = "/tmp/vorsfx-fat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string fat = root + "/fat/";
    const std::string other = root + "/other/";
    ASSERT_EQ(0, std::system(("mkdir '" + fat + "' '" + other + "'").c_str()));
    ASSERT_EQ(0u, SimSetFat(fat.c_str()));
    struct Case {
        uint32_t nameType;
        std::string target;
        const char* want;
    };
    const Case cases[] = {
        {kNameAuto, fat, "MY_DOCS/REPORT_!.DOC"},
        {kNameAuto, fat + "deeper/", "MY_DOCS/REPORT_!.DOC"},  // inside the FAT folder, not made yet
        {kNameAuto, other, "My Docs/Report [1].doc"},
        {kNameLong, fat, "My Docs/Report [1].doc"},
        {kNameShort, other, "MY_DOCS/REPORT_!.DOC"},
    };
    const uint32_t saved = SwapNameType(kNameAuto);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " type " + std::to_string(c.nameType));
        SwapNameType(c.nameType);
        char name[260] = "My Docs/Report [1].doc";
        ShortNameIfFat(c.target.c_str(), name);
        EXPECT_STREQ(c.want, name);
    }
    SwapNameType(saved);
    SimReset();
    EXPECT_EQ(0, std::system(("rm -rf '" + root + "'").c_str()));
}

}  // namespace
