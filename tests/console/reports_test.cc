// Errors, archive errors and warnings: the exact bytes on standard error and
// standard output, the exit codes and the warning pause. Each case runs in a forked child (see console_test.cc).

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "driver/screens.h"
#include "options/options.h"
#include "start_run.h"
#include "support.h"

namespace {

using consoletest::gKeys;
using consoletest::gReports;
using consoletest::StartRun;

using testsupport::RunForked;
using testsupport::RunOptions;
using testsupport::RunResult;

// Pending console text is flushed to standard output before the child exits. The exit status is
// the one the reports recorded: 1 after a warning, or otherwise the code an error ended with.
RunResult RunChild(const std::function<void()>& body, const std::string& keys = "") {
    RunOptions options;
    options.stdinBytes = keys;
    options.timeoutMs = 10000;
    return RunForked([&] {
        StartRun();
        body();
        ConFlush();
        std::exit(gReports->ExitStatus());
    }, options);
}

struct ReportCase {
    const char* name;
    std::function<void()> raise;
    // An exit status above 255 reaches a POSIX parent reduced modulo 256.
    int exitCode;  // as a POSIX parent sees it
    std::string err;
    std::string out;
};

TEST(Reports, Layouts) {
    // Error reports go to standard error as two CR LF, "VORDEX: (E<code>)" and the message. Extra
    // text follows " - " only for codes below 100, and it becomes "Unprintable option" when its
    // first byte is above 127. Archive error 155 exits with 155 + 149 = 304, seen as 48, and 150
    // with 299, seen as 43.
    const ReportCase kCases[] = {
        {"error below 100 with its extra text", [] { FatalError(4, "xyz"); }, 4,
         "\r\n\r\nVORDEX: (E4) Unknown or illegal option - xyz\r\n", ""},
        {"an extra text starting above 127", [] { FatalError(4, "\xe9t\xe9"); }, 4,
         "\r\n\r\nVORDEX: (E4) Unknown or illegal option - Unprintable option\r\n", ""},
        {"an extra text starting at 127 is shown", [] { FatalError(5, "\x7f" "a"); }, 5,
         "\r\n\r\nVORDEX: (E5) Unknown or illegal sub-option - \x7f" "a\r\n", ""},
        {"error with an empty text, pending console text first",
         [] {
             // The pending text reaches standard output, with no line end, before the report goes
             // to standard error.
             ConPutString("pending");
             FatalError(9, "");
         },
         9, "\r\n\r\nVORDEX: (E9) No file(s) found\r\n", "pending"},
        {"error 100 and up: no extra text", [] { FatalError(105, "hidden"); }, 105,
         "\r\n\r\nVORDEX: (E105) Insufficient memory - To extract files from .ZIP\r\n", ""},
        {"error 101 has no text", [] { FatalError(101, "hidden"); }, 101,
         "\r\n\r\nVORDEX: (E101) \r\n", ""},
        {"error 255", [] { FatalError(255, ""); }, 255,
         "\r\n\r\n\r\nVORDEX: (E255) User pressed control-c or control-break\r\n", ""},
        {"error 0 is a quiet end",
         [] {
             // Code 0 writes no report and ends with 0, though pending text is still written.
             ConPutString("shown");
             FatalError(0, "");
         },
         0, "", "shown"},
        {"archive error with a name: two spaces, bare LF",
         [] { ArchiveError(155, "/a/b.exe"); }, (155 + 149) % 256,
         "\r\n\r\nVORDEX: (Z155) Too many files in  /a/b.exe\n", ""},
        {"archive error without a text", [] { ArchiveError(150); }, (150 + 149) % 256,
         "\r\n\r\nVORDEX: (Z150) Error Reading .ZIP file  \n", ""},
        {"warning with a line end on standard output",
         [] { gReports->Warning(4, "", true); }, 1, "VORDEX: (W4) Warning! file fails CRC check ", "\r\n"},
        {"warning with its extra text, no line end",
         [] { gReports->Warning(13, "secret.txt", false); }, 1,
         "VORDEX: (W13) Warning! Skipping encrypted file: secret.txt", ""},
        {"SILENT keeps the warning, drops its line end",
         [] {
             // The warning still reaches standard error and the exit is 1. Only its line end,
             // which goes to standard output, is dropped.
             ConSetSilent(true);
             gReports->Warning(12, "", true);
         },
         1, "VORDEX: (W12) Warning! Unexpected end of compressed data", ""},
    };
    for (const ReportCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunChild(c.raise);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.out, r.out);
    }
}

TEST(Reports, FatalErrorWithHelpShowsTheHelpAfterTheReport) {
    // Standard error is merged, so the report and the help can be checked for order in one stream.
    RunOptions options;
    options.stdinBytes = std::string(20, ' ');  // Space at every More prompt of the help
    options.mergeStderr = true;
    RunResult r = RunForked([] {
        StartRun();
        FatalErrorWithHelp(ZipOptions(), 6, "");
    }, options);
    EXPECT_EQ(6, r.exitCode);
    const std::string report = "\r\n\r\nVORDEX: (E6) No .ZIP file specified\r\n";
    // The report must come first, at offset 0, and more than 200 bytes of help must follow.
    ASSERT_EQ(0u, r.out.find(report));
    EXPECT_GT(r.out.size(), report.size() + 200);  // the help text follows
}

// Each pause writes this text, which starts with CR LF, to standard output.
const std::string kPause =
    "\r\nPause - Press Space to continue, <C> to cancel pause or Esc to abort";

struct PauseCase {
    const char* name;
    std::function<void()> raise;
    std::string keys;
    int exitCode;
    std::string out;
};

TEST(Reports, WarningPause) {
    const PauseCase kCases[] = {
        {"Space continues, the pause stays on",
         [] {
             // The pause stays on after Space, so both warnings pause. The first warning's own
             // line end comes before its pause.
             gReports->SetPause(true);
             gReports->Warning(4, "", true);
             gReports->Warning(5, "", false);
         },
         "x  ", 1, "\r\n" + kPause + kPause},
        {"c switches the pause off for later warnings",
         [] {
             // 'c' answers the first pause and switches pausing off, so the second warning writes
             // no pause text.
             gReports->SetPause(true);
             gReports->Warning(4, "", false);
             gReports->Warning(5, "", false);  // no key left: a pause here would end with 255
         },
         "c", 1, kPause},
        {"C does the same",
         [] {
             gReports->SetPause(true);
             gReports->Warning(4, "", false);
             gReports->Warning(5, "", false);
         },
         "C", 1, kPause},
        {"Esc ends the run with 0",
         [] {
             // Esc at the pause ends the run with 0, and ConPutLine is never reached.
             gReports->SetPause(true);
             gReports->Warning(4, "", false);
             ConPutLine("never");
         },
         "\x1b", 0, kPause},
        {"warning 7 never pauses",
         [] {
             // No keys are given, so if warning 7 paused, the run would end with 255 instead of 1.
             gReports->SetPause(true);
             gReports->Warning(7, "q? ", false);
         },
         "", 1, ""},
        {"warning 26 pauses",
         [] {
             gReports->SetPause(true);
             gReports->Warning(26, "q? ", false);
         },
         " ", 1, kPause},
    };
    for (const PauseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunChild(c.raise, c.keys);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_EQ(c.out, r.out);
        // No E255 on standard error shows that no pause ran out of keys.
        EXPECT_EQ(std::string::npos, r.err.find("E255"));
    }
}

}  // namespace
