// Whole runs on the simulated platform where the output side meets what this
// machine cannot give on demand: a disk that fills up while a member is
// written, whether the member is new or replaces a file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// Runs the simulated stub in folder with the given set-up lines.
RunResult RunSim(const ScratchDir& d, const std::string& sfx, const std::vector<std::string>& args,
                 const std::string& config) {
    d.Write("sim.cfg", config);
    RunOptions options;
    options.workDir = d.path();
    options.env = {"VORSFX_SIM=" + (d / "sim.cfg")};
    return testsupport::RunProgram(sfx, args, options);
}

void MakeSimSfx(const ScratchDir& d, const std::vector<testzip::Member>& members) {
    d.Write("x.zip", testzip::Build(members).bytes);
    RunResult r = testsupport::RunProgram(
        testsupport::MksfxBin(), {"--stub", testsupport::VorsfxSimBin(), d / "x.zip", d / "x.exe"});
    ASSERT_EQ(0, r.exitCode) << r.err;
}

// A full disk ends the run with error 11 and takes the unfinished file away:
// a new one is gone, and a file it was to replace is still there as it was,
// with nothing left beside it.
TEST(OutputRun, FullDiskKeepsTheFileThatWasToBeReplaced) {
    ScratchDir d;
    MakeSimSfx(d, {{.name = "big.bin", .data = std::string(50000, 'b')}});
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "new");
        ASSERT_EQ(0, Sh("rm -rf t && mkdir t", d.path()).exitCode);
        if (existing) d.Write("t/big.bin", "old data");
        RunResult r = RunSim(d, d / "x.exe", {"-overwrite=all", "t/"}, "quota 1000\n");
        EXPECT_EQ(11, r.exitCode) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "t/big.bin")) << r.err;
        EXPECT_EQ(existing, d.Exists("t/big.bin"));
        if (existing) {
            EXPECT_EQ("old data", d.Read("t/big.bin"));
        }
        RunResult ls = Sh("ls -A t", d.path());
        EXPECT_EQ(existing ? "big.bin\n" : "", ls.out);
    }
}

}  // namespace
}  // namespace sfxtest
