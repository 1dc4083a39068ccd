// Member names of every shape stay inside the target directory: absolute
// paths and drive colons are refused with warning 2, with and without
// directories, with and without a target; parent steps are refused where the
// directory part is kept, and dropped with it where it is not.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// Every file and folder below root, relative, folders with a final '/'.
std::set<std::string> Tree(const std::string& root) {
    RunResult r = Sh("find . -mindepth 1 \\( -type d -printf '%P/\\n' \\) -o -printf '%P\\n'", root);
    std::set<std::string> out;
    size_t start = 0;
    for (size_t nl = r.out.find('\n'); nl != std::string::npos; nl = r.out.find('\n', start)) {
        out.insert(r.out.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

TEST(ExtractNames, NoMemberLeavesTheTarget) {
    ScratchDir d;
    const std::vector<std::string> hostile = {
        "../up1.txt",         "SUB/../../up2.txt", "SUB/../side.txt",  "..\\up3.txt",
        "SUB\\..\\..\\up4.txt", d / "abs1.txt",       "\\abs2.txt",        "C:/drive1.txt",
        "C:drive2.txt",       "SUB/..",            "..",                "../UPDIR/",
        "SUB/../../UPDIR2/x.txt",
    };
    std::vector<PyMember> members;
    for (const std::string& n : hostile) members.push_back({n, "evil", 0});
    members.push_back({"ok.txt", "fine", 0});
    members.push_back({"SUB/in.txt", "fine too", 0});
    PyZip(d / "x.zip", members);
    MakeSfx(d / "x.zip", d / "x.exe");

    struct Case {
        const char* what;
        bool directories;
        std::vector<std::string> args;
        const char* workDir;   // below the scratch folder
        const char* target;    // where the good members land, below the scratch folder
    };
    const Case kCases[] = {
        {"target, directories", true, {"run1/t/"}, "", "run1/t/"},
        {"target, no directories", false, {"run2/t/"}, "", "run2/t/"},
        {"current folder, directories", true, {}, "run3/t", "run3/t/"},
        {"current folder, no directories", false, {}, "run4/t", "run4/t/"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        d.Write(std::string(c.target) + ".keep", "");
        std::vector<std::string> args = c.args;
        args.push_back("-overwrite");
        if (c.directories) args.push_back("-directories");
        RunResult r = RunSfx(d / "x.exe", args, d / c.workDir);
        EXPECT_EQ(1, r.exitCode) << r.err;
        size_t refused = 0;
        for (size_t at = r.err.find("(W2) Warning! illegal path or drive specified: ");
             at != std::string::npos; at = r.err.find("(W2)", at + 1)) {
            ++refused;
        }
        // Without directories, folder entries are dropped before any check,
        // and only a name that still leaves the target (absolute, a drive,
        // or ".." itself) is refused.
        size_t want = 0;
        for (const std::string& n : hostile) {
            bool leaves = n[0] == '/' || n[0] == '\\' || n.find(':') != std::string::npos ||
                          n == ".." || n == "SUB/..";
            if (c.directories ? true : n.back() != '/' && leaves) ++want;
        }
        EXPECT_EQ(want, refused) << r.err;
        // Without directories a name's directory part, parent steps and
        // all, is dropped: what is left is a plain name in the target.
        std::set<std::string> written = c.directories
            ? std::set<std::string>{".keep", "ok.txt", "SUB/", "SUB/in.txt"}
            : std::set<std::string>{".keep", "ok.txt", "in.txt", "up1.txt", "up2.txt",
                                    "side.txt", "up3.txt", "up4.txt", "x.txt"};
        EXPECT_EQ(written, Tree(d / c.target));
    }
    // Only the run folders, the archive and its helpers exist; inside each run
    // folder only its target.
    for (const std::string& p : Tree(d.path())) {
        bool expected = p == "x.zip" || p == "x.zip.py" || p == "x.exe" ||
                        (p.size() >= 5 && p.compare(0, 3, "run") == 0 &&
                         (p.size() == 5 || p.compare(5, 2, "t/") == 0));
        EXPECT_TRUE(expected) << p;
        EXPECT_EQ(std::string::npos, p.find("abs")) << p;
        EXPECT_EQ(std::string::npos, p.find("drive")) << p;
    }
}

}  // namespace
}  // namespace sfxtest
