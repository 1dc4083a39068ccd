// The console on a real terminal: a forked child of this test program runs a
// piece of console work on a pseudo-terminal, and the test types at it. The
// keys then pass the platform's raw key reading (no echo, Ctrl-C as a key).

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "start_run.h"
#include "support.h"

namespace {

using consoletest::gKeys;
using consoletest::gReports;
using consoletest::StartRun;

// A More prompt, then a password entry.
void PagingThenPassword() {
    StartRun();
    ConSetPaging(true, 0);
    for (int i = 1; i <= 25; ++i) ConPutLine(("line " + std::to_string(i)).c_str());
    char password[100];
    gKeys->GetPassword(password, sizeof password);
    ConPrintf("stored %zu", std::string(password).size());
    ConNewLine();
    ConFlush();
    std::exit(password[0] == 'p' ? 0 : 1);
}

// Texts from outside the program through every console road: a name and a
// comment on standard output, a warning, the overwrite question (answered
// with N) and a fatal error on standard error.
void PutOutsideTexts() {
    StartRun();
    ConPutName("n\x1b[2J\r\x7f\xc3\xa9|");
    ConNewLine();
    const std::string comment = "c\x1b[1m\r\n\tt|";
    ConPutText(comment.data(), static_cast<uint32_t>(comment.size()));
    ConNewLine();
    gReports->Warning(kWarnCantCreate, "w\x1b]0;t\x07|", true);
    gKeys->AskOverwriteFile("q\x1b[K|");
    FatalError(kErrDiskFull, "f\x1b[H|");
}


TEST(TerminalSession, KeysReachThePromptsWithoutEcho) {
    testsupport::PtySession s;
    ASSERT_TRUE(s.Start(PagingThenPassword));
    ASSERT_TRUE(s.WaitFor("line 24\r\nMore - Space for next screen"));
    ASSERT_TRUE(s.SendKey(" "));
    ASSERT_TRUE(s.WaitFor("line 25\r\n"));
    ASSERT_TRUE(s.WaitFor(":"));  // the password prompt ends its text there
    // Keys typed ahead of a read are dropped: each key waits for the read,
    // and the next one for the echo of this one. Backspace sends 127; Ctrl-J
    // (a line feed) is a character of the password, Enter (CR) ends it.
    const std::pair<const char*, const char*> kTyping[] = {
        {"p", "*"}, {"w", "*"}, {"\x7f", "\b \b"}, {"a", "*"}, {"s", "*"}, {"s", "*"},
        {"\n", "*"}, {"\r", "stored 5"}};
    for (const auto& [key, echo] : kTyping) {
        ASSERT_TRUE(s.SendKey(key));
        ASSERT_TRUE(s.WaitFor(echo)) << "after " << key;
    }
    EXPECT_EQ(0, s.Wait());
    EXPECT_EQ(std::string::npos, s.output().find("pass"));  // never echoed
    EXPECT_NE(std::string::npos, s.output().find("**\b \b****"));
}

// On a terminal each control byte of an outside text is shown in caret form
// (a comment keeps its line ends and tabs); bytes from 0x80 up stay. In a
// pipe every byte is as it came.
TEST(TerminalSession, OutsideTextsAreShownNotObeyed) {
    testsupport::PtySession s;
    ASSERT_TRUE(s.Start(PutOutsideTexts));
    ASSERT_TRUE(s.WaitFor("<Esc>)? "));
    ASSERT_TRUE(s.SendKey("n"));
    EXPECT_EQ(11, s.Wait());
    const std::string shown = s.output();
    EXPECT_EQ(std::string::npos, shown.find_first_of("\x1b\x07\x7f")) << shown;

    testsupport::RunOptions options;
    options.stdinBytes = "n";
    testsupport::RunResult piped = testsupport::RunForked(PutOutsideTexts, options);
    EXPECT_EQ(11, piped.exitCode);
    const struct {
        std::string terminal;
        std::string pipe;
    } kTexts[] = {
        {"n^[[2J^M^?\xc3\xa9|", "n\x1b[2J\r\x7f\xc3\xa9|"},
        {"c^[[1m\r\r\n\tt|", "c\x1b[1m\r\r\n\tt|"},
        {"(W1) Warning! can't create: w^[]0;t^G|", "(W1) Warning! can't create: w\x1b]0;t\x07|"},
        {"(W7) Warning! file: q^[[K| already exists.\n\rOverwrite",
         "(W7) Warning! file: q\x1b[K| already exists.\n\rOverwrite"},
        {"(E11) Disk full, file: f^[[H|", "(E11) Disk full, file: f\x1b[H|"},
    };
    for (const auto& t : kTexts) {
        SCOPED_TRACE(t.terminal);
        EXPECT_NE(std::string::npos, shown.find(t.terminal)) << shown;
        EXPECT_NE(std::string::npos, (piped.out + piped.err).find(t.pipe));
    }
}

TEST(TerminalSession, CtrlCAtThePromptIsError255) {
    testsupport::PtySession s;
    ASSERT_TRUE(s.Start(PagingThenPassword));
    ASSERT_TRUE(s.WaitFor("More - Space"));
    ASSERT_TRUE(s.SendKey("\x03"));
    EXPECT_TRUE(s.WaitFor("VORDEX: (E255) User pressed control-c or control-break\r\n"));
    EXPECT_EQ(255, s.Wait());
}

TEST(TerminalSession, EscAtThePromptEndsWithZero) {
    testsupport::PtySession s;
    ASSERT_TRUE(s.Start(PagingThenPassword));
    ASSERT_TRUE(s.WaitFor("More - Space"));
    ASSERT_TRUE(s.SendKey("\x1b"));  // a lone Esc, recognised after the platform's short wait
    EXPECT_EQ(0, s.Wait());
    EXPECT_EQ(std::string::npos, s.output().find("line 25"));
}

}  // namespace
