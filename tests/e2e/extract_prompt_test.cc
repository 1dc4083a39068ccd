// The questions a run asks: the overwrite question answered with each key
// (scripted on standard input), the rename prompt, a read-only file answered
// Yes, and on a terminal the password prompt and Esc at the overwrite
// question.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// Types a password key by key, each after the echo of the one before: the
// prompt drops keys typed ahead of its reads.
void TypePassword(testsupport::PtySession& pty, const std::string& text) {
    for (char c : text) {
        ASSERT_TRUE(pty.SendKey(std::string(1, c)));
        ASSERT_TRUE(pty.WaitFor("*"));
    }
    ASSERT_TRUE(pty.SendKey("\r"));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// first.txt is new; a.txt and b.txt exist in the target with "old" contents.
class Overwrite : public ::testing::Test {
protected:
    void SetUp() override {
        PyZip(d / "x.zip", {{"first.txt", "first"}, {"a.txt", "new a"}, {"b.txt", "new b"}});
        MakeSfx(d / "x.zip", d / "x.exe");
    }
    void Prepare() {
        Sh("rm -rf out && mkdir out", d.path());
        d.Write("out/a.txt", "old a");
        d.Write("out/b.txt", "old b");
    }
    ScratchDir d;
};

TEST_F(Overwrite, AnswersFromTheKeyboard) {
    struct Case {
        const char* what;
        const char* keys;
        const char* a;  // a.txt afterwards
        const char* b;
        size_t questions;
        int code;
    };
    const Case kCases[] = {
        {"yes then no", "yn", "new a", "old b", 2, 1},
        {"upper case", "YN", "new a", "old b", 2, 1},
        {"all", "a", "new a", "new b", 1, 1},
        {"never", "v", "old a", "old b", 1, 1},
        {"no then never", "nV", "old a", "old b", 2, 1},
        {"other keys are ignored", "x\ryy", "new a", "new b", 2, 1},
        {"Esc stops the archive", "\x1b", "old a", "old b", 1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Prepare();
        RunResult r = RunSfx(d / "x.exe", {"out/"}, d.path(), c.keys);
        EXPECT_EQ(c.code, r.exitCode) << r.err;
        EXPECT_EQ("first", d.Read("out/first.txt"));
        EXPECT_EQ(c.a, d.Read("out/a.txt"));
        EXPECT_EQ(c.b, d.Read("out/b.txt"));
        EXPECT_EQ(c.questions, Count(r.err, "(W7) Warning! file: ")) << r.err;
    }
}

TEST_F(Overwrite, RenameWritesUnderTheNewName) {
    Prepare();
    RunResult r = RunSfx(d / "x.exe", {"out/"}, d.path(), "rc.txt\nn");
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_TRUE(Has(r.out, "New filename? "));
    EXPECT_EQ("new a", d.Read("out/c.txt"));
    EXPECT_EQ("old a", d.Read("out/a.txt"));
    EXPECT_EQ("old b", d.Read("out/b.txt"));

    // A closed input at the prompt ends the run instead of asking forever.
    Prepare();
    r = RunSfx(d / "x.exe", {"out/"}, d.path(), "r");
    EXPECT_EQ(255, r.exitCode) << r.err;
    EXPECT_EQ("old a", d.Read("out/a.txt"));
}

TEST_F(Overwrite, ReadOnlyFileAnsweredYesIsReported) {
    Prepare();
    chmod((d / "out/a.txt").c_str(), 0444);
    RunResult r = RunSfx(d / "x.exe", {"out/"}, d.path(), "yn");
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(Has(r.err, "(W1) Warning! can't create: out/a.txt")) << r.err;
    EXPECT_EQ("old a", d.Read("out/a.txt"));
}

TEST(ExtractPrompt, PasswordIsAskedOnceOnTheTerminal) {
    ScratchDir d;
    d.Write("src/a.txt", "secret a\n");
    d.Write("src/b.txt", "secret b\n");
    ASSERT_EQ(0, Sh("zip -q -P pw1 ../x.zip a.txt b.txt", d / "src").exitCode);
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("out/.keep", "");

    testsupport::PtySession pty;
    ASSERT_TRUE(pty.Start(d / "x.exe", {"-password", "out/"}, d.path()));
    ASSERT_TRUE(pty.WaitFor("Password: ")) << pty.output();
    TypePassword(pty, "pw1");
    EXPECT_EQ(0, pty.Wait()) << pty.output();
    EXPECT_EQ(1u, Count(pty.output(), "Password: "));
    EXPECT_FALSE(Has(pty.output(), "pw1"));  // masked
    EXPECT_EQ("secret a\n", d.Read("out/a.txt"));
    EXPECT_EQ("secret b\n", d.Read("out/b.txt"));

    // A wrong typed password is refused before any file is made.
    testsupport::PtySession wrong;
    ASSERT_TRUE(wrong.Start(d / "x.exe", {"-password", "fresh/"}, d.path()));
    ASSERT_TRUE(wrong.WaitFor("Password: "));
    TypePassword(wrong, WrongPassword(d / "x.zip", "nope"));
    EXPECT_EQ(9, wrong.Wait());
    EXPECT_TRUE(Has(wrong.output(), "(W20)")) << wrong.output();
    EXPECT_FALSE(d.Exists("fresh"));
}

// A function or cursor key answers No; the code that follows its first one
// (F7's is the letter A, Insert's R) never answers the next question.
TEST(ExtractPrompt, FunctionKeysAnswerOnlyTheirOwnQuestion) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
    MakeSfx(d / "x.zip", d / "x.exe");
    for (const char* n : {"a", "b", "c"}) d.Write(std::string("out/") + n + ".txt", std::string("old ") + n);

    testsupport::PtySession pty;
    ASSERT_TRUE(pty.Start(d / "x.exe", {"out/"}, d.path()));
    ASSERT_TRUE(pty.WaitFor("a.txt already exists")) << pty.output();
    ASSERT_TRUE(pty.SendKey("\x1b[18~"));  // F7
    ASSERT_TRUE(pty.WaitFor("b.txt already exists")) << pty.output();
    ASSERT_TRUE(pty.WaitForKeyRead());
    EXPECT_EQ("old b", d.Read("out/b.txt"));
    EXPECT_EQ("old c", d.Read("out/c.txt"));
    ASSERT_TRUE(pty.SendKey("\x1b[2~"));  // Insert
    ASSERT_TRUE(pty.WaitFor("c.txt already exists")) << pty.output();
    ASSERT_TRUE(pty.SendKey("y"));
    EXPECT_EQ(1, pty.Wait()) << pty.output();
    EXPECT_FALSE(Has(pty.output(), "New filename?"));
    EXPECT_EQ(3u, Count(pty.output(), "already exists"));
    EXPECT_EQ("old a", d.Read("out/a.txt"));
    EXPECT_EQ("old b", d.Read("out/b.txt"));
    EXPECT_EQ("new c", d.Read("out/c.txt"));
}

TEST_F(Overwrite, EscOnTheTerminalStopsTheArchive) {
    Prepare();
    testsupport::PtySession pty;
    ASSERT_TRUE(pty.Start(d / "x.exe", {"out/"}, d.path()));
    ASSERT_TRUE(pty.WaitFor("<R>ename/<Esc>)? ")) << pty.output();
    ASSERT_TRUE(pty.SendKey("\x1b"));
    EXPECT_EQ(1, pty.Wait()) << pty.output();
    EXPECT_EQ("old a", d.Read("out/a.txt"));
    EXPECT_EQ("old b", d.Read("out/b.txt"));
    EXPECT_EQ(1u, Count(pty.output(), "already exists"));
}

}  // namespace
}  // namespace sfxtest
