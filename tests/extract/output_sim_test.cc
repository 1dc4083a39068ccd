// Volume labels on the simulated platform, where folders can carry labels of
// their own: a label entry names the volume of the target directory, never
// the one of the current directory.

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine_fixture.h"
#include "platform/platform.h"
#include "platform/sim.h"

namespace enginetest {
namespace {

class VolumeLabelTest : public EngineTest {
protected:
    void TearDown() override {
        Sim().Reset();
        EngineTest::TearDown();
    }
    std::string Label(const std::string& folder) {
        char label[32];
        return Os().QueryVolumeLabel(folder.c_str(), label, sizeof label) == 0 ? label : "<fails>";
    }
};

TEST_F(VolumeLabelTest, LabelGoesToTheTargetsVolume) {
    ASSERT_EQ(0, mkdir((scratch / "t").c_str(), 0755));
    ASSERT_EQ(0, mkdir((scratch / "cwd").c_str(), 0755));
    ASSERT_EQ(0u, Sim().SetLabel((scratch / "t").c_str(), "TARGET"));
    ASSERT_EQ(0u, Sim().SetLabel((scratch / "cwd").c_str(), "CURRENT"));
    char saved[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
    ASSERT_EQ(0, chdir((scratch / "cwd").c_str()));
    settings.volume = true;
    ZipExtract x(Context(), nullptr, "");
    struct Case {
        std::string target;
        const char* label;
        const char* want;
    };
    const Case kCases[] = {
        {"../t/", "REL.LBL", "REL LBL"},
        {scratch / "t/", "ABS.LBL", "ABS LBL"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        SetTarget(x, c.target);
        EXPECT_TRUE(Open(x, MakeEntry(c.label, 0, kAttrVolumeLabel)));
        EXPECT_EQ(c.want, Label(scratch / "t"));
        EXPECT_EQ("CURRENT", Label(scratch / "cwd"));
    }
    // An entry from a system whose attribute bits differ is no label.
    EXPECT_TRUE(Open(x, MakeEntry("OTHER.LBL", 7, kAttrVolumeLabel)));
    EXPECT_TRUE(Exists(scratch / "t/OTHER.LBL"));
    EXPECT_EQ("ABS LBL", Label(scratch / "t"));
    ASSERT_EQ(0, chdir(saved));
}

}  // namespace
}  // namespace enginetest
