// The stub from the outside: version, help, option errors with their exact
// report bytes and exit codes, and the static executable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::VorsfxBin;

// Runs the stub with the given arguments and feeds `keys` to its standard input, so a test can
// answer prompts; with the default empty string no key is fed.
RunResult RunStub(const std::vector<std::string>& args, const std::string& keys = "") {
    testsupport::RunOptions options;
    options.stdinBytes = keys;
    return RunProgram(VorsfxBin(), args, options);
}

// The trailing -test and -version=minor do not change the outcome: the banner comes first, then
// the version line, exit code 25 and nothing on standard error.
TEST(Cli, VersionShowsTheBannerThenTheVersionAndExits25) {
    RunResult r = RunStub({"-version", "-test", "-version=minor"});
    EXPECT_EQ(25, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("Version 2.50\r\n"));
    EXPECT_LT(r.out.find("VORSFX"), r.out.find("Version 2.50\r\n"));
    EXPECT_EQ("", r.err);
}

TEST(Cli, HelpIsShownVerbatimWithPagingOn) {
    // Paging raises the More prompt, and the single space fed on standard input answers it so the
    // rest of the help is printed.
    RunResult r = RunStub({"-help"}, " ");  // Space at the More prompt
    EXPECT_EQ(0, r.exitCode) << r.err;
    // Each line is matched byte for byte, spelling and CRLF ending included, so any edit to the
    // help text breaks this test.
    for (const char* line :
         {"Extracts files from a zipfile to their original name, size, date & attributes\r\n",
          "Usage: VORSFX [options] [files...]\r\n",
          "Before      -extract files that are newer than or eqaul to a\r\n",
          "Silent      -suppress all screen display output while extacting\r\n",
          "Warning     -pause after every warning, and prompt to continue or not\r\n"}) {
        EXPECT_NE(std::string::npos, r.out.find(line)) << line;
    }
    EXPECT_NE(std::string::npos,
              r.out.find("More - Space for next screen, Enter for next line, Esc to abort"));
}

TEST(Cli, OptionErrorsHaveTheirNumberTextAndExitCode) {
    struct Case {
        const char* option;
        int code;
        // Two blank CRLF lines, the program name, the code in brackets, the message and the option
        // text after " - ".
        const char* report;  // exact standard-error bytes
    };
    // The exit code equals the number in the report. Single letters such as -e or /p are ambiguous
    // (E2). An ambiguous sub-option value reports only the value (E3), a rejected one reports the
    // whole "name=value" (E5), and an option with non-ASCII bytes is reported as "Unprintable
    // option".
    const Case kCases[] = {
        {"-xyz", 4, "\r\n\r\nVORDEX: (E4) Unknown or illegal option - xyz\r\n"},
        {"-", 4, "\r\n\r\nVORDEX: (E4) Unknown or illegal option - \r\n"},
        {"-testing", 4, "\r\n\r\nVORDEX: (E4) Unknown or illegal option - testing\r\n"},
        {"-e", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - e\r\n"},
        {"-v", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - v\r\n"},
        {"-s", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - s\r\n"},
        {"-m", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - m\r\n"},
        {"-n", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - n\r\n"},
        {"/p", 2, "\r\n\r\nVORDEX: (E2) Ambiguous option or command specified - p\r\n"},
        {"-sort=na", 3, "\r\n\r\nVORDEX: (E3) Ambiguous sub-option specified - na\r\n"},
        {"-locale=u", 3, "\r\n\r\nVORDEX: (E3) Ambiguous sub-option specified - u\r\n"},
        {"-more=0", 5, "\r\n\r\nVORDEX: (E5) Unknown or illegal sub-option - more=0\r\n"},
        {"-sort=nax", 5, "\r\n\r\nVORDEX: (E5) Unknown or illegal sub-option - sort=nax\r\n"},
        {"-after=12/31/97", 5, "\r\n\r\nVORDEX: (E5) Unknown or illegal sub-option - after=12/31/97\r\n"},
        {"-\xE9t\xE9", 4, "\r\n\r\nVORDEX: (E4) Unknown or illegal option - Unprintable option\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.option);
        RunResult r = RunStub({c.option});
        EXPECT_EQ(c.code, r.exitCode);
        EXPECT_EQ(c.report, r.err);
    }
}

// An ambiguous sub-option also prints the banner a second time, so a second "VORSFX" must follow
// the first.
TEST(Cli, AmbiguousSubOptionShowsTheBannerAgain) {
    RunResult r = RunStub({"-sort=na"});
    size_t first = r.out.find("VORSFX");
    ASSERT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, r.out.find("VORSFX", first + 1));
}

TEST(Cli, LongAndStrangeOptionsEndWithAReportNotACrash) {
    // Overlong values and control bytes: the only requirement is that the stub ends on its own,
    // without a signal or a timeout, and with a non-negative exit code.
    const std::vector<std::string> kOptions = {
        "-" + std::string(5000, 'A'),
        "-more=" + std::string(3000, '9') + "x",
        "-volume=" + std::string(4000, 'c'),
        "-after=" + std::string(4000, '1'),
        "-locale=" + std::string(300, 'U'),
        "-mask=" + std::string(2000, ','),
        std::string("-sort=\xff\x01"),
    };
    for (const std::string& option : kOptions) {
        SCOPED_TRACE(option.substr(0, 20));
        RunResult r = RunStub({option, "-test"});
        EXPECT_EQ(0, r.signal);
        EXPECT_FALSE(r.timedOut);
        EXPECT_GE(r.exitCode, 0);
    }
}

// Static linking is checked with ldd, which reports "not a dynamic executable" for such a file.
TEST(Cli, StubIsAStaticExecutable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds cannot link statically";
#else
    testsupport::RunOptions options;
    // Standard error is merged into the output so the message is found on whichever stream ldd
    // writes it.
    options.mergeStderr = true;
    RunResult r = RunProgram("/usr/bin/ldd", {VorsfxBin()}, options);
    EXPECT_NE(std::string::npos, r.out.find("not a dynamic executable")) << r.out;
#endif
}

}  // namespace
