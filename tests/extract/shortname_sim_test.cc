// Short names chosen by the file system of the target: the simulated platform
// puts a folder on a FAT volume.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/shortname.h"
#include "options/options.h"
#include "platform/sim.h"
#include "support.h"

namespace {

TEST(ShortNameIfFat, AutoShortensOnlyOnFat) {
    testsupport::ScratchDir root;
    const std::string fat = root / "fat/";
    const std::string other = root / "other/";
    ASSERT_EQ(0, mkdir(fat.c_str(), 0777));
    ASSERT_EQ(0, mkdir(other.c_str(), 0777));
    ASSERT_EQ(0u, Sim().SetFat(fat.c_str()));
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
    ShortNameCache names;  // one for every case, as for the entries of a run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " type " + std::to_string(c.nameType));
        char name[260] = "My Docs/Report [1].doc";
        names.ShortNameIfFat(c.nameType, c.target.c_str(), name);
        EXPECT_STREQ(c.want, name);
    }
    Sim().Reset();
}

}  // namespace
