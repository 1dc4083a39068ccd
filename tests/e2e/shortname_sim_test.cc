// Short names through whole runs of the stub on the simulated platform, where
// a folder can stand for a FAT volume: names are cut to 8.3 on FAT targets
// only (or always, or never, by NAMETYPE), and two long names that become the
// same short name meet the overwrite question.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

class ShortNameRun : public testing::Test {
protected:
    void SetUp() override {
        PyZip(d_ / "x.zip", {{"LONGNAME1.TXT", "first"},
                             {"LONGNAME2.TXT", "second"},
                             {"My Docs/Report [1].doc", "report"}});
        RunResult r = testsupport::RunProgram(
            testsupport::MksfxBin(), {"--stub", testsupport::VorsfxSimBin(), d_ / "x.zip", d_ / "x.exe"});
        ASSERT_EQ(0, r.exitCode) << r.err;
        d_.Write("fat/.keep", "");
    }

    // Runs the simulated stub in the scratch folder with "fat/" on a FAT
    // volume and the given answers scripted for the keyboard.
    RunResult Run(const std::vector<std::string>& args, const std::string& keys = "") {
        std::string config = "fat fat\n";
        if (!keys.empty()) config += "keys " + keys + "\n";
        d_.Write("sim.cfg", config);
        RunOptions options;
        options.workDir = d_.path();
        options.env = {"VORSFX_SIM=" + (d_ / "sim.cfg")};
        return testsupport::RunProgram(d_ / "x.exe", args, options);
    }

    ScratchDir d_;
};

TEST_F(ShortNameRun, CollidingShortNamesMeetTheOverwriteQuestion) {
    struct Case {
        const char* key;
        const char* kept;  // what fat/LONGNAME.TXT holds afterwards
    };
    const Case kCases[] = {{"n", "first"}, {"y", "second"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(0, Sh("rm -rf fat && mkdir fat", d_.path()).exitCode);
        RunResult r = Run({"-directories", "fat/"}, c.key);
        EXPECT_EQ(1, r.exitCode) << r.out << r.err;  // the question counts as a warning
        EXPECT_TRUE(Has(r.err, "(W7)")) << r.err;
        EXPECT_TRUE(Has(r.err, "fat/LONGNAME.TXT already exists")) << r.err;
        EXPECT_EQ(c.kept, d_.Read("fat/LONGNAME.TXT"));
        EXPECT_EQ("report", d_.Read("fat/MY_DOCS/REPORT_!.DOC"));
        EXPECT_FALSE(d_.Exists("fat/LONGNAME1.TXT"));
        EXPECT_FALSE(d_.Exists("fat/LONGNAME2.TXT"));
    }
}

TEST_F(ShortNameRun, NameTypeDecidesOnAnyFolder) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;  // written below the scratch folder
    };
    const Case kCases[] = {
        {{"-directories", "-nametype=long", "fat/"},
         {"fat/LONGNAME1.TXT", "fat/LONGNAME2.TXT", "fat/My Docs/Report [1].doc"}},
        {{"-directories", "plain/"},
         {"plain/LONGNAME1.TXT", "plain/LONGNAME2.TXT", "plain/My Docs/Report [1].doc"}},
        {{"-directories", "-nametype=short", "-overwrite=never", "plain/"},
         {"plain/LONGNAME.TXT", "plain/MY_DOCS/REPORT_!.DOC"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[1]);
        ASSERT_EQ(0, Sh("rm -rf fat plain && mkdir fat plain", d_.path()).exitCode);
        RunResult r = Run(c.args);
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        for (const std::string& f : c.files) EXPECT_TRUE(d_.Exists(f)) << f;
        RunResult listing = Sh("find fat plain -type f | wc -l", d_.path());
        EXPECT_EQ(std::to_string(c.files.size()) + "\n", listing.out);
    }

    // Test mode shows the short form on a FAT target too.
    RunResult r = Run({"-test", "fat/"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Has(r.out, "MY_DOCS/REPORT_!.DOC")) << r.out;
    EXPECT_FALSE(Has(r.out, "LONGNAME1")) << r.out;
}

}  // namespace
}  // namespace sfxtest
