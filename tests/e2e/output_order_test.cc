// Standard output to a file or a pipe is written in blocks: what reaches each
// stream, and the order of the two when they go to one pipe (2>&1), is
// compared byte for byte with the text a run writes piece by piece. The
// archives are long enough for standard output to fill several blocks, with
// warnings and questions before the first block is full, between blocks and
// at the very end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

constexpr int kMembers = 2500;  // about 87 KB of progress lines

const char kBanner[] =
    "VORSFX self-extracting archive, Version 2.50 for OS/2, dated 5-1-1997\r\n"
    "A program of the VORDEX family of archiving tools.\r\n"
    "To list all its options, run it with -Help.\r\n\r\n\r\n";

std::string MemberName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%04d.txt", i);
    return name;
}

// Stored members; those in damaged hold data whose CRC no longer fits.
void MakeArchive(ScratchDir& d, const std::set<int>& damaged) {
    std::vector<PyMember> members;
    for (int i = 0; i < kMembers; ++i) {
        PyMember m;
        m.name = MemberName(i);
        m.data = (damaged.count(i) ? "harm " : "data ") + std::to_string(i) + "\n";
        m.method = 0;
        members.push_back(m);
    }
    PyZip(d / "x.zip", members);
    std::string bytes = testsupport::ReadFileBytes(d / "x.zip");
    for (size_t at = bytes.find("harm "); at != std::string::npos; at = bytes.find("harm ", at)) {
        bytes[at] = 'H';
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(d / "x.zip", bytes));
    MakeSfx(d / "x.zip", d / "x.exe");
}

// The three texts a run is expected to give: standard output, standard error,
// and both in one pipe.
struct Expected {
    std::string out, err, both;
    void Out(const std::string& text) {
        out += text;
        both += text;
    }
    void Err(const std::string& text) {
        err += text;
        both += text;
    }
};

// Runs the file twice, with separate pipes and with one for both, and
// compares every text.
void RunAndCompare(ScratchDir& d, const std::vector<std::string>& args, const std::string& keys,
                   const Expected& want, int code, const std::string& setup = "") {
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "2>&1" : "separate");
        Sh("rm -rf out && mkdir out" + (setup.empty() ? "" : " && " + setup), d.path());
        testsupport::RunOptions options;
        options.workDir = d / "out";
        options.stdinBytes = keys;
        options.mergeStderr = merge;
        options.timeoutMs = 120000;
        RunResult r = testsupport::RunProgram(d / "x.exe", args, options);
        EXPECT_EQ(code, r.exitCode);
        if (merge) {
            EXPECT_TRUE(r.out == want.both) << "first difference at byte "
                                            << std::mismatch(r.out.begin(), r.out.end(),
                                                             want.both.begin(), want.both.end())
                                                       .first -
                                                   r.out.begin();
            EXPECT_EQ("", r.err);
        } else {
            EXPECT_TRUE(r.out == want.out);
            EXPECT_EQ(want.err, r.err);
        }
    }
}

TEST(OutputOrder, WarningsAmongBlocksOfProgressLines) {
    ScratchDir d;
    const std::set<int> damaged = {2, 1900, kMembers - 1};
    MakeArchive(d, damaged);
    Expected want;
    want.Out(kBanner);
    want.Out("Testing archive " + (d / "x.exe") + "\r\n\r\n");
    for (int i = 0; i < kMembers; ++i) {
        want.Out("Testing file " + MemberName(i) + std::string(6, ' '));
        if (damaged.count(i)) {
            want.Err("VORDEX: (W4) Warning! file fails CRC check ");
            want.Out("\r\n");
        } else {
            want.Out(" -> OK\r\n");
        }
    }
    ASSERT_GT(want.out.size(), 64u * 1024u);
    RunAndCompare(d, {"-test"}, "", want, 1);
}

TEST(OutputOrder, OverwriteQuestionsAnsweredFromAPipe) {
    ScratchDir d;
    MakeArchive(d, {});
    // Yes, No, then Yes to the last member: its file is the last output.
    const std::vector<std::pair<int, char>> existing = {{1, 'y'}, {1800, 'n'}, {kMembers - 1, 'y'}};
    std::string setup = "true";
    std::string keys;
    for (auto [i, key] : existing) {
        setup += " && echo old > out/" + MemberName(i);
        keys += key;
    }
    Expected want;
    want.Out(kBanner);
    want.Out("Extracting archive " + (d / "x.exe") + "\r\n\r\n");
    for (int i = 0; i < kMembers; ++i) {
        const std::string name = MemberName(i);
        char answer = 0;
        for (auto [at, key] : existing) {
            if (at == i) answer = key;
        }
        if (answer != 0) {
            want.Err("VORDEX: (W7) Warning! file: " + name + " already exists.\n"
                     "\rOverwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ");
            want.Out(std::string(1, answer) + "\r\n");
            if (answer == 'n') {
                want.Out("Existing file not replaced: " + name + "\r\n");
                continue;
            }
        }
        want.Out("   Extracting file " + name + "  \r\n");
    }
    // The setup runs in the scratch folder, the stub in out/.
    RunAndCompare(d, {}, keys, want, 1, setup);
}

}  // namespace
}  // namespace sfxtest
