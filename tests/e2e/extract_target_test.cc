// Entries whose names come down to the target directory itself ("./", a name
// cut to a directory part by an embedded NUL or by the 259-character limit)
// never change the target directory and are never counted without their data.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

TEST(ExtractTarget, NamesThatComeDownToTheTargetLeaveItAlone) {
    using testzip::Member;
    Member dot{.name = "./", .data = "", .external = 0x40000010};  // a folder, mode 0000
    Member nul{.name = std::string("x/\0pad", 6), .data = "nul", .external = 0x81A40020};
    Member longName{.name = std::string(258, 'a') + "/tail.txt", .data = "long",
                    .external = 0x81A40020};
    Member good{.name = "good.txt", .data = "fine"};
    ScratchDir d;
    d.Write("a.zip", testzip::Build({dot, nul, longName, good}).bytes);
    MakeSfx(d / "a.zip", d / "x.exe");

    for (bool directories : {false, true}) {
        SCOPED_TRACE(directories ? "directories" : "no directories");
        std::string target = directories ? "t1" : "t2";
        d.Write(target + "/.keep", "");
        ASSERT_EQ(0, chmod((d / target).c_str(), 0755));
        std::vector<std::string> args = {target + "/", "-overwrite=all"};
        if (directories) args.push_back("-directories");
        RunResult r = RunSfx(d / "x.exe", args, d.path());
        EXPECT_EQ(0755u, Mode(d / target) & 07777) << r.err;
        EXPECT_EQ(1, r.exitCode) << r.err;
        EXPECT_EQ("fine", d.Read(target + "/good.txt"));
        // The long file name is not taken for a folder and counted: it is
        // either refused or reported as not created.
        EXPECT_TRUE(Has(r.err, "(W2)") || Has(r.err, "(W1)")) << r.err;
    }
}

}  // namespace
}  // namespace sfxtest
