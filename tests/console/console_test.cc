// The console line buffer, paging, paged comments and sealed texts. Each case
// runs in a forked child whose descriptors 0, 1 and 2 are pipes, so the bytes
// that reach standard output and error are compared exactly; keys come from
// standard input, one byte per key (a line feed arrives as Enter, the end of
// input as Ctrl-C, which ends the child with error 255).

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/seal_scheme.h"
#include "console/sealed.h"
#include "driver/screens.h"
#include "options/options.h"
#include "start_run.h"
#include "support.h"

// g++ 12 at -O3 reports false overlapping copies (-Wrestrict) inside
// std::string's operator+ when text is put in front of a temporary string,
// as this file builds its texts.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using consoletest::gKeys;
using consoletest::gReports;
using consoletest::StartRun;

using testsupport::RunForked;
using testsupport::RunOptions;
using testsupport::RunResult;

// Runs body on a freshly initialised console with the given keys.
RunResult OnConsole(const std::function<void()>& body, const std::string& keys = "",
                    bool merge = false) {
    // The keys become the child's standard input, and merge sends standard error into the same
    // captured stream as standard output, so the order of the two can be compared. The timeout
    // stops a child that hangs instead of letting the test wait forever.
    RunOptions options;
    options.stdinBytes = keys;
    options.mergeStderr = merge;
    options.timeoutMs = 10000;
    // Each body runs in its own forked child, so any console state it sets, such as silent mode or
    // paging, never reaches the next case.
    return RunForked([&] {
        StartRun();
        body();
        std::exit(0);  // the exit writes out what the console holds
    }, options);
}

std::string Rep(char c, size_t n) { return std::string(n, c); }

// The More prompt is 63 characters long.
const std::string kMore = "More - Space for next screen, Enter for next line, Esc to abort";
// After a key is pressed, the prompt is blanked with a carriage return, 65 spaces and another
// carriage return. This is two more spaces than the prompt has, and it leaves the cursor at column
// 0 of a cleared row.
const std::string kMoreErase = "\r" + Rep(' ', 65) + "\r";

// Works on a copy, so the shared sealed constant stays sealed. The string stops at the first NUL,
// which is the last stored byte.
std::string Unsealed(const SealedText& t) {
    std::vector<uint8_t> area(t.bytes, t.bytes + t.length);
    UnsealText(area.data(), t.length, seal::Pass1, seal::Pass2, seal::Pass3);
    return std::string(reinterpret_cast<const char*>(area.data()));
}

struct OutputCase {
    const char* name;
    std::function<void()> body;
    std::string out;  // exactly what reached standard output
};

TEST(Console, BytesWritten) {
    const OutputCase kCases[] = {
        {"80 characters then a line end: no CR LF after the full line, then an empty line",
         [] { ConPut((Rep('a', 80) + "\n").c_str(), 81); }, Rep('a', 80) + "\r\n"},
        {"200 characters: two full lines written, 40 pending",
         [] { ConPutString(Rep('b', 200).c_str()); }, Rep('b', 160)},
        {"a partly flushed line that reaches 80 gets CR LF",
         [] {
             // Unsealed full lines, such as the 80 and 160 characters above, go out with no CR LF.
             // A line whose first part was already written by ConFlush gets CR LF when it reaches
             // 80 characters (3 + 77).
             ConPutString("abc");
             ConFlush();
             ConPutString(Rep('x', 77).c_str());
         },
         "abc" + Rep('x', 77) + "\r\n"},
        {"LF CR is one line end", [] { ConPutString("abc\n\rdef"); }, "abc\r\n"},
        {"CR before LF is an ordinary character", [] { ConPutString("abc\r\ndef"); }, "abc\r\r\n"},
        {"a lone line feed", [] { ConPutString("\n"); }, "\r\n"},
        {"two line feeds", [] { ConPutString("\n\n"); }, "\r\n\r\n"},
        {"control characters pass unchanged",
         [] { ConPutLine("\x04 a\bb\tc"); }, "\x04 a\bb\tc\r\n"},
        {"an empty put then a line end", [] { ConPut("", 0); ConNewLine(); }, "\r\n"},
        {"ConFlush keeps the line going",
         [] {
             // A second ConFlush with nothing new writes nothing and does not end the line, so "c"
             // still joins "ab".
             ConPutString("ab");
             ConFlush();
             ConFlush();
             ConPutCharLine('c');
         },
         "abc\r\n"},
        {"300 spaces in pieces", [] { ConPutSpaces(300); ConNewLine(); }, Rep(' ', 300) + "\r\n"},
        {"ConPrintf cuts at 511 characters",
         [] {
             // The formatted text is 601 characters (600 'p' plus "7"). It is cut to 511, so the 7
             // never appears.
             ConPrintf("%s%d", Rep('p', 600).c_str(), 7);
             ConNewLine();
         },
         Rep('p', 511) + "\r\n"},
        {"ConBackUp(2) rewrites the last two characters",
         [] {
             // The backspaces are written after the characters already put. Nothing is taken back
             // from the output, so "abcde" stays and "\b\bXY" follows.
             ConPutString("abcde");
             ConBackUp(2);
             ConPutLine("XY");
         },
         "abcde\b\bXY\r\n"},
        {"ConBackUp(81) does nothing",
         [] {
             // 81 is more than any line can hold, so no backspace is written at all.
             ConPutString("ab");
             ConBackUp(81);
             ConNewLine();
         },
         "ab\r\n"},
        {"ConBackUp(5) with two characters empties the buffer",
         [] {
             // Five backspaces still go out even though only two characters were buffered. The
             // buffer is left empty, so 'c' follows them directly.
             ConPutString("ab");
             ConBackUp(5);
             ConPutCharLine('c');
         },
         "ab\b\b\b\b\bc\r\n"},
        {"ConBackUp after a full line started anew counts from the line start",
         [] {
             // 82 characters: the first 80 go out as a full line, and "gh" starts a new one. The
             // single backspace steps back within that new line.
             ConPutString((Rep('f', 80) + "gh").c_str());
             ConBackUp(1);
             ConPutCharLine('H');
         },
         Rep('f', 80) + "gh\bH\r\n"},
        {"SILENT drops every standard-output byte",
         [] {
             // Silent mode drops the line, the string and the flush alike. The exit that writes
             // out the console's contents also adds nothing.
             ConSetSilent(true);
             ConPutLine("quiet");
             ConPutString("more");
             ConFlush();
         },
         ""},
        {"run header, default settings",
         [] {
             // With default settings, no summary lines come before the header.
             ShowArchiveHeader(ZipOptions(), "a.exe");
             ConFlush();
         },
         "\r\nExtracting" + Unsealed(kSealHeaderJoin) + "a.exe"},
        {"run header in TEST mode: no mask line, the other summaries",
         [] {
             // A zero mask gives no mask line. The other settings each add a summary line that
             // starts with byte 0x04, and TEST mode changes the header word to "Testing".
             ZipOptions settings;
             settings.runMode = kModeTest;
             settings.mask = 0;
             settings.extendedAttributes = false;
             settings.password = true;
             ShowArchiveHeader(settings, "t.exe");
             ConFlush();
         },
         "\x04 Excluding Extended Attributes\r\n\x04 Decrypting Encrypted files\r\n\r\nTesting" +
             Unsealed(kSealHeaderJoin) + "t.exe"},
        {"run header with a mask, in PRINT mode",
         [] {
             // With every bit but bit 0 set, the mask summary names Read-Only. PRINT mode still
             // shows "Extracting".
             ZipOptions settings;
             settings.runMode = kModePrint;
             settings.mask = ~1u;
             ShowArchiveHeader(settings, "p.exe");
             ConFlush();
         },
         "\x04 Masking file attributes: Read-Only\r\n\r\nExtracting" +
             Unsealed(kSealHeaderJoin) + "p.exe"},
    };
    // Each case must exit with 0, write nothing to standard error and produce exactly the listed
    // bytes.
    for (const OutputCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = OnConsole(c.body);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(c.out, r.out);
    }
}

TEST(Console, BannerIsFilledIn) {
    RunResult r = OnConsole([] {
        ShowBanner();
        ConFlush();
    });
    // Only parts of the banner are checked. It must end with two CR LF.
    EXPECT_NE(std::string::npos, r.out.find("VORSFX"));
    EXPECT_NE(std::string::npos, r.out.find("Version 2.50 for OS/2, dated 5-1-1997\r\n"));
    EXPECT_EQ("\r\n\r\n", r.out.substr(r.out.size() - 4));
}

// Standard error is merged here, so the expected string shows that ErrPut first writes out the
// pending console text. ErrPrintf is cut at 511 characters like ConPrintf, so its "3" is lost.
TEST(Console, ErrorOutputFollowsPendingConsoleText) {
    RunResult r = OnConsole([] {
        ConPutString("pending");
        ErrPut("E1");
        ConPutString(" more");
        ErrPutLine("E2");
        ErrPrintf("%s%d", Rep('e', 600).c_str(), 3);
        ConSetSilent(true);  // standard error is never suppressed
        ErrPut("E3");
    }, "", true);
    EXPECT_EQ("pendingE1 moreE2\r\n" + Rep('e', 511) + "E3", r.out);
}

struct PagingCase {
    const char* name;
    int32_t moreLines;  // 0: the console's 23
    int lines;          // "L<n>" lines put
    std::string keys;
    std::vector<int> promptAfter;  // line numbers after which the prompt shows
    bool escAtLast;                // the last prompt ends the run
};

TEST(Console, MorePaging) {
    const PagingCase kCases[] = {
        {"first prompt after 24 lines, Space gives 23 more", 0, 50, "x  ", {24, 47}, false},
        {"Enter gives one more line", 0, 26, "\n\n\n", {24, 25, 26}, false},
        {"Esc ends quietly", 0, 30, "\x1b", {24}, true},
        {"Esc after Enter", 0, 30, "\n\x1b", {24, 25}, true},
        {"MORE=10: after 11, then every 10", 10, 32, "   ", {11, 21, 31}, false},
        {"negative MORE lines: every line prompts", -1, 3, "   ", {1, 2, 3}, false},
    };
    for (const PagingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = OnConsole([&] {
            ConSetPaging(true, c.moreLines);
            for (int i = 1; i <= c.lines; ++i) ConPutLine(("L" + std::to_string(i)).c_str());
        }, c.keys);
        // The expected bytes are rebuilt from the case. Each "L<n>" line comes first, then prompt
        // plus erase after every line listed in promptAfter, taken in ascending order.
        std::string want;
        size_t next = 0;
        for (int i = 1; i <= c.lines; ++i) {
            want += "L" + std::to_string(i) + "\r\n";
            if (next < c.promptAfter.size() && c.promptAfter[next] == i) {
                want += kMore + kMoreErase;
                // When Esc answers the last prompt, the run ends with exit 0 right after that
                // prompt's erase, so nothing more is expected.
                if (++next == c.promptAfter.size() && c.escAtLast) break;
            }
        }
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(want, r.out);
        EXPECT_EQ("", r.err);
    }
}

// Silent mode hides the prompt, but the 24th line still waits for a key. With no input, that wait
// counts as Ctrl-C, and the report still reaches standard error.
TEST(Console, SilentPagingStillWaitsForKeys) {
    // No keys: the wait at the 24th line meets the end of input (Ctrl-C).
    RunResult r = OnConsole([] {
        ConSetSilent(true);
        ConSetPaging(true, 0);
        for (int i = 0; i < 30; ++i) ConPutLine("x");
    });
    EXPECT_EQ(255, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("(E255) User pressed control-c"));
}

TEST(Console, PagingOffCountsNothing) {
    // While paging is off, none of the 30 "x" lines count. Counting starts when paging is switched
    // on, so the prompt follows the 24th "y", the single Space answers it, and "z" needs no
    // prompt.
    RunResult r = OnConsole([] {
        for (int i = 0; i < 30; ++i) ConPutLine("x");
        ConSetPaging(true, 0);  // lines before this were not counted
        for (int i = 0; i < 24; ++i) ConPutLine("y");
        ConSetPaging(false, 0);
        ConPutLine("z");
    }, " ");
    std::string want;
    for (int i = 0; i < 30; ++i) want += "x\r\n";
    for (int i = 0; i < 24; ++i) want += "y\r\n";
    want += kMore + kMoreErase + "z\r\n";
    EXPECT_EQ(want, r.out);
}

TEST(Console, PagedComment) {
    // Each 0x13 byte in the comment text ends the line and shows the page prompt. The prompt is
    // then blanked with 50 spaces between carriage returns.
    const std::string prompt = Unsealed(kSealPagePrompt);
    const std::string erase = "\r" + Rep(' ', 50) + "\r";
    const std::string text = "ab\x13" "cd\x13" "ef";
    RunResult r = OnConsole([&] {
        ConPutPaged(text.c_str(), static_cast<uint32_t>(text.size()));
    }, "x \n");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("ab\r\n" + prompt + erase + "cd\r\n" + prompt + erase, r.out);  // "ef" pending

    // Esc at the first break stops the comment, and the run ends with 0 before ConPutLine is
    // reached.
    r = OnConsole([&] {
        ConPutPaged(text.c_str(), static_cast<uint32_t>(text.size()));
        ConPutLine("never");
    }, "\x1b");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("ab\r\n" + prompt + erase, r.out);
    EXPECT_EQ("", r.err);
}

TEST(Sealed, SchemeRoundTrips) {
    // The fixed seed keeps the random bytes the same on every run. The sealed form is checked to
    // differ only above 2 bytes; at 1 and 2 bytes it is allowed to equal the plain bytes.
    std::mt19937 random(7);
    for (uint32_t n : {1u, 2u, 3u, 4u, 17u, 511u, 1536u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> plain(n), sealed(n);
        for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
        seal::SealBytes(plain.data(), sealed.data(), n);
        if (n > 2) {
            EXPECT_NE(plain, sealed);
        }
        UnsealText(sealed.data(), n, seal::Pass1, seal::Pass2, seal::Pass3);
        EXPECT_EQ(plain, sealed);
    }
}

TEST(Sealed, TextsHaveTheirLengthsAndAreNotInTheProgram) {
    struct Row {
        const char* role;
        const SealedText* text;
        int length;  // characters; -1: free
    };
    const Row kRows[] = {
        {"banner", &kSealBanner, 148},         {"header join", &kSealHeaderJoin, -1},
        {"page prompt", &kSealPagePrompt, -1}, {"test label", &kSealTestLabel, 13},
        {"label suffix", &kSealLabelSuffix, 6}, {"test passed", &kSealTestPassed, 6},
        {"not overwritten", &kSealNotOverwritten, 28}, {"comment intro", &kSealCommentIntro, 7},
        {"console notice", &kSealConsoleNotice, 16}, {"av mark", &kSealAvMark, 8},
        {"wildcard name", &kSealWildcardName, 34}, {"av heading", &kSealAvHeading, 34},
        {"press key", &kSealPressKey, -1},     {"disk prompt", &kSealDiskPrompt, -1},
        {"password", &kSealPassword, -1},
    };
    // The built program's bytes, searched below for each unsealed text.
    const std::string program = testsupport::ReadFileBytes(testsupport::VorsfxBin());
    ASSERT_FALSE(program.empty());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.role);
        std::string plain = Unsealed(*row.text);
        EXPECT_EQ(row.text->length - 1, plain.size());  // the NUL is the last stored byte
        if (row.length >= 0) {
            EXPECT_EQ(static_cast<size_t>(row.length), plain.size());
        }
        // Only texts of 10 or more characters are searched for. None of them may appear in plain
        // form in the program.
        if (plain.size() >= 10) {
            EXPECT_EQ(std::string::npos, program.find(plain));
        }
    }
    // AskKeyFormatted fills this %d with the disk number, as the input tests check.
    EXPECT_NE(std::string::npos, Unsealed(kSealDiskPrompt).find("%d"));
}

}  // namespace
