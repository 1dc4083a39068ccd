// The shared test helpers: the program runner, the forked runner and the
// pseudo-terminal session, with their timeouts.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace testsupport;

TEST(Support, RunProgramCapturesEverything) {
    ScratchDir dir;
    dir.Write("sub/file.txt", "content");
    RunOptions options;
    // wc -c reads all of standard input, so it prints 200000 only if the runner keeps feeding the
    // pipe while the child drains it.
    options.stdinBytes = std::string(200000, 'i');  // more than a pipe holds
    options.workDir = dir / "sub";
    options.env = {"SUPPORT_TEST_VALUE=v1"};
    // Each result field gets its own check: wc and cat show that input and working directory
    // arrived, the printf to stderr shows the environment, and exit 3 shows the exit code.
    RunResult r = RunProgram("/bin/sh",
                             {"-c", "wc -c; cat file.txt; printf '%s' \"$SUPPORT_TEST_VALUE\" >&2; "
                                    "exit 3"},
                             options);
    EXPECT_EQ(3, r.exitCode);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ("200000\ncontent", r.out);
    EXPECT_EQ("v1", r.err);
}

TEST(Support, TimeoutsKill) {
    RunOptions options;
    // 300 ms is far below the 20 s sleep, so only the runner's timeout can end it, and the exit
    // code is then -1.
    options.timeoutMs = 300;
    RunResult r = RunProgram("/bin/sleep", {"20"}, options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(-1, r.exitCode);

    r = RunForked([] { pause(); }, options);
    EXPECT_TRUE(r.timedOut);
}

TEST(Support, PtySessionTalksToAProgram) {
    PtySession s;
    // The prompt is printed only when standard input is a terminal, so seeing it shows the session
    // is a real pseudo-terminal.
    ASSERT_TRUE(s.Start("/bin/sh", {"-c", "[ -t 0 ] && printf 'key? '; read x; echo \"got $x\"; "
                                          "exit 4"}));
    ASSERT_TRUE(s.WaitFor("key? "));
    s.Send("hi\r");
    EXPECT_TRUE(s.WaitFor("got hi"));
    // The 200 ms limit makes WaitFor give up and return false.
    EXPECT_FALSE(s.WaitFor("never shown", 200));
    EXPECT_EQ(4, s.Wait());

    PtySession hung;
    ASSERT_TRUE(hung.Start("/bin/sleep", {"20"}));
    EXPECT_EQ(-1, hung.Wait(300));
}

}  // namespace
