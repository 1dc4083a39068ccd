// The stub on a terminal: More paging of the help text and the pause after a
// warning, answered with real key presses.

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

using testsupport::PtySession;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(StubTerminal, HelpPagesWithEnterAndSpace) {
    PtySession s;
    ASSERT_TRUE(s.Start(testsupport::VorsfxBin(), {"-help", "-more=10"}));
    ASSERT_TRUE(s.WaitFor("More - Space for next screen, Enter for next line, Esc to abort"));
    ASSERT_TRUE(s.SendKey("\r"));  // one more line, then the prompt again
    ASSERT_TRUE(s.WaitFor("\r" + std::string(65, ' ') + "\r"));
    ASSERT_TRUE(s.WaitFor("More - Space"));
    ASSERT_TRUE(s.SendKey(" "));  // a whole screen
    ASSERT_TRUE(s.WaitFor("More - Space"));
    ASSERT_TRUE(s.SendKey("\x1b"));  // Esc ends the run quietly
    EXPECT_EQ(0, s.Wait());
    EXPECT_EQ(std::string::npos, s.output().find("Warning     -pause after every warning"));
}

TEST(StubTerminal, WarningPauseCanBeCancelled) {
    // Three encrypted members and no password: three warnings 13.
    ScratchDir d;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) d.Write(std::string("src/") + n, "text\n");
    RunResult z = Sh("zip -q -P pw ../x.zip a.txt b.txt c.txt", d / "src");
    ASSERT_EQ(0, z.exitCode) << z.err;
    MakeSfx(d / "x.zip", d / "x.exe");

    PtySession s;
    ASSERT_TRUE(s.Start(d / "x.exe", {"-test", "-warning"}, d.path()));
    const std::string pause = "Pause - Press Space to continue, <C> to cancel pause or Esc to abort";
    ASSERT_TRUE(s.WaitFor(pause));
    ASSERT_TRUE(s.SendKey(" "));  // go on; the next warning pauses again
    ASSERT_TRUE(s.WaitFor(pause));
    ASSERT_TRUE(s.SendKey("c"));  // no more pauses
    EXPECT_EQ(9, s.Wait());       // nothing was tested
    EXPECT_EQ(2u, Count(s.output(), pause));
    EXPECT_EQ(3u, Count(s.output(), "(W13) Warning! Skipping encrypted file: "));
}

TEST(StubTerminal, EscAtTheWarningPauseEndsWithZero) {
    ScratchDir d;
    d.Write("src/a.txt", "text\n");
    RunResult z = Sh("zip -q -P pw ../x.zip a.txt", d / "src");
    ASSERT_EQ(0, z.exitCode) << z.err;
    MakeSfx(d / "x.zip", d / "x.exe");
    PtySession s;
    ASSERT_TRUE(s.Start(d / "x.exe", {"-test", "-warning"}, d.path()));
    ASSERT_TRUE(s.WaitFor("Pause - Press Space"));
    ASSERT_TRUE(s.SendKey("\x1b"));
    EXPECT_EQ(0, s.Wait());
}

// Ended by a signal while a question waits for its key (the terminal then
// reads single keys without echo), the run leaves the terminal as it found it.
TEST(StubTerminal, SignalAtAQuestionLeavesTheTerminalAsItWas) {
    ScratchDir d;
    PyZip(d / "x.zip", {{"a.txt", "new"}});
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("out/a.txt", "old");
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        PtySession s;
        ASSERT_TRUE(s.Start(d / "x.exe", {"out/"}, d.path()));
        ASSERT_TRUE(s.WaitFor("<Esc>)? ")) << s.output();
        ASSERT_TRUE(s.WaitForKeyRead());
        EXPECT_FALSE(s.LineMode());
        s.Signal(signal);
        EXPECT_EQ(-1, s.Wait());
        EXPECT_EQ(signal, s.EndSignal());  // still ended by the signal itself
        EXPECT_TRUE(s.LineMode());
        EXPECT_EQ("old", d.Read("out/a.txt"));
    }
}

}  // namespace
}  // namespace sfxtest
