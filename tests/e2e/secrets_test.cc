// The password given on the command line: it does not stay readable in the
// running process's argument list, and a wrong one writes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// Members encrypted by zip with the password SECRET.
void MakeEncrypted(const ScratchDir& d) {
    for (int i = 1; i <= 8; ++i) d.Write("src/f" + std::to_string(i) + ".txt", "member text\n");
    RunResult r = Sh("zip -q -P SECRET ../x.zip f1.txt f2.txt f3.txt f4.txt f5.txt f6.txt f7.txt "
                     "f8.txt", d / "src");
    ASSERT_EQ(0, r.exitCode) << r.err;
    MakeSfx(d / "x.zip", d / "x.exe");
}

TEST(SecretsRun, PasswordIsGoneFromTheArgumentListWhileTheRunGoesOn) {
    ScratchDir d;
    MakeEncrypted(d);
    // Paging every ten lines stops the run at the More prompt once a few
    // members have been decrypted and tested; no key is typed until then.
    testsupport::PtySession run;
    ASSERT_TRUE(run.Start(d / "x.exe", {"-test", "-more=10", "-password=SECRET"}, d.path()));
    ASSERT_TRUE(run.WaitFor("More")) << run.output();
    EXPECT_TRUE(Has(run.output(), "f1.txt")) << run.output();
    const std::string cmdline =
        testsupport::ReadFileBytes("/proc/" + std::to_string(run.pid()) + "/cmdline");
    EXPECT_TRUE(Has(cmdline, "-more=10")) << cmdline;  // the list is readable at all
    EXPECT_FALSE(Has(cmdline, "SECRET")) << cmdline;
    EXPECT_FALSE(Has(cmdline, "ECRET")) << cmdline;
    ASSERT_TRUE(run.SendKey("\x1b"));  // Esc at the More prompt ends the run quietly
    EXPECT_EQ(0, run.Wait());
}

TEST(SecretsRun, WrongPasswordWritesNothing) {
    ScratchDir d;
    d.Write("src/f1.txt", "member text\n");
    RunResult z = Sh("zip -q -P SECRET ../x.zip f1.txt", d / "src");
    ASSERT_EQ(0, z.exitCode) << z.err;
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("out/.keep", "");
    const std::string wrong = WrongPassword(d / "x.zip", "WRONG");
    RunResult r = RunSfx(d / "x.exe", {"-password=" + wrong, "out/"}, d.path());
    EXPECT_EQ(9, r.exitCode) << r.err;  // no member done
    EXPECT_TRUE(Has(r.err, "(W20) Warning! Incorrect password for file: f1.txt")) << r.err;
    RunResult listing = Sh("ls -A out", d.path());
    EXPECT_EQ(".keep\n", listing.out);
}

}  // namespace
}  // namespace sfxtest
