// The stub on a terminal: More paging of the help text and the pause after a
// warning, answered with real key presses.

#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "../archive/zip_builder.h"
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

// Member names, the archive comment and the authenticity texts come from the
// archive. On a terminal their control bytes are shown in caret form, never
// obeyed (the comment keeps its line ends and tabs); bytes from 0x80 up stay.
// Sent to a pipe, and written to disk, they are the archive's bytes.
TEST(StubTerminal, ArchiveTextsAreShownNotObeyed) {
    struct Text {
        std::string raw;
        std::string shown;
    };
    const Text kNames[] = {
        {"clear\x1b[2J.txt", "clear^[[2J.txt"},
        {"title\x1b]0;owned\x07.txt", "title^[]0;owned^G.txt"},
        {"back\rover.txt", "back^Mover.txt"},
        {"del\x7f.txt", "del^?.txt"},
        {"caf\xc3\xa9\x81.txt", "caf\xc3\xa9\x81.txt"},
    };
    const Text kIllegal = {"c:\x1b[1mbold.txt", "c:^[[1mbold.txt"};  // warning 2 when extracted
    const Text kComment = {"Note\x1b[31mred\r\nnext\tline", "Note^[[31mred\r"};
    // mksfx refuses control bytes in the maker's text, not in the further one.
    const Text kFurther = {"Text\x1b]0;t\x07", "Text^[]0;t^G"};

    ScratchDir d;
    std::vector<testzip::Member> members;
    for (const Text& n : kNames) members.push_back({.name = n.raw, .data = "data"});
    // Marked UTF-8, the last name's bytes are used as they are (not as code
    // page 437): bytes from 0x80 up, even out of sequence, are no controls.
    members[4].flags = 0x0800;
    members.push_back({.name = kIllegal.raw, .data = "data"});
    d.Write("x.zip", testzip::Build(members, kComment.raw).bytes);
    RunResult made = testsupport::RunProgram(
        testsupport::MksfxBin(),
        {"--maker", "Maker", "--further", kFurther.raw, d / "x.zip", d / "x.exe"});
    ASSERT_EQ(0, made.exitCode) << made.err;

    // Tested on a terminal: every name, the comment and the maker's texts.
    PtySession test;
    ASSERT_TRUE(test.Start(d / "x.exe", {"-test"}, d.path()));
    EXPECT_EQ(0, test.Wait()) << test.output();
    // Extracted on a terminal: warning 2 on standard error shows its name too.
    d.Write("out/.keep", "");
    PtySession extract;
    ASSERT_TRUE(extract.Start(d / "x.exe", {"out/"}, d.path()));
    EXPECT_EQ(1, extract.Wait()) << extract.output();
    for (const std::string& shown : {test.output(), extract.output()}) {
        EXPECT_EQ(std::string::npos, shown.find_first_of("\x1b\x07\x7f")) << shown;
    }
    for (const Text& t : {kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kIllegal,
                          kComment, kFurther}) {
        SCOPED_TRACE(t.shown);
        EXPECT_TRUE(Has(test.output(), t.shown)) << test.output();
    }
    EXPECT_TRUE(Has(test.output(), "\nnext\tline"));
    EXPECT_TRUE(Has(extract.output(), "(W2) Warning! illegal path or drive specified: " +
                                          kIllegal.shown)) << extract.output();
    for (const Text& n : kNames) EXPECT_TRUE(d.Exists("out/" + n.raw)) << n.shown;

    // Not a terminal: the bytes as they are.
    RunResult piped = RunSfx(d / "x.exe", {"-test"}, d.path());
    EXPECT_EQ(0, piped.exitCode) << piped.err;
    for (const Text& t : {kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kIllegal,
                          kFurther}) {
        EXPECT_TRUE(Has(piped.out, t.raw)) << t.shown;
    }
    EXPECT_TRUE(Has(piped.out, "Note\x1b[31mred\r\r\nnext\tline"));
    d.Write("piped/.keep", "");
    piped = RunSfx(d / "x.exe", {"piped/"}, d.path());
    EXPECT_TRUE(Has(piped.err, "(W2) Warning! illegal path or drive specified: " + kIllegal.raw))
        << piped.err;
}

}  // namespace
}  // namespace sfxtest
