// The keyboard object: the overwrite questions, line and masked entry, the
// disk prompts. Keys come from standard input of a forked child (one byte per
// key, a line feed arrives as Enter, end of input as Ctrl-C); masked entry is
// also driven key by key through a scripted GetKey, so that codes a pipe
// cannot deliver (a line feed as itself) are covered.

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/seal_scheme.h"
#include "console/sealed.h"
#include "platform/platform.h"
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

RunResult RunChild(const std::function<void()>& body, const std::string& keys) {
    RunOptions options;
    options.stdinBytes = keys;
    options.timeoutMs = 10000;
    return RunForked([&] {
        StartRun();
        body();
        ConFlush();
        std::exit(0);
    }, options);
}

std::string Unsealed(const SealedText& t) {
    std::string area(reinterpret_cast<const char*>(t.bytes), t.length);
    UnsealText(reinterpret_cast<uint8_t*>(area.data()), t.length, seal::Pass1, seal::Pass2,
               seal::Pass3);
    return std::string(area.c_str());
}

struct QuestionCase {
    const char* name;
    bool directory;
    std::string keys;
    int answer;
};

TEST(Input, OverwriteQuestions) {
    const QuestionCase kCases[] = {
        {"file: x and Enter ignored, r answers", false, "x\nr", 'r'},
        {"file: Esc", false, "\x1b", 27},
        {"file: upper-case letters", false, "qY", 'Y'},
        {"file: code 0 answers 0 at once", false, std::string(1, '\0') + "y", 0},
        {"file: 224 (cursor key) answers 0, its scan code is not a letter", false, "\xe0" "A",
         0},
        {"directory: R ignored", true, "Rv", 'v'},
        {"directory: a", true, "a", 'a'},
        {"directory: Esc", true, "\x1b", 27},
    };
    for (const QuestionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunChild([&] {
            int key = c.directory ? gKeys->AskOverwriteDirectory("some/dir")
                                  : gKeys->AskOverwriteFile("f.txt");
            ConPrintf("[%d %d]", key, gReports->ExitStatus());
        }, c.keys);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("[" + std::to_string(c.answer) + " 1]", r.out);
        EXPECT_EQ(c.directory
                      ? "VORDEX: (W26) Warning! directory: some/dir already exists. \n\r"
                        "Overwrite (<Y>es/<N>o/<A>ll/ne<V>er/<Esc>)? "
                      : "VORDEX: (W7) Warning! file: f.txt already exists.\n\r"
                        "Overwrite (<Y>es/<N>o/<A>ll/ne<V>er/<R>ename/<Esc>)? ",
                  r.err);
    }
}

TEST(Input, DirectoryQuestionPausesFirstWhenWarningIsOn) {
    RunResult r = RunChild([] {
        gReports->SetPause(true);
        ConPrintf("[%d]", gKeys->AskOverwriteDirectory("d"));
    }, " y");
    EXPECT_EQ("\r\nPause - Press Space to continue, <C> to cancel pause or Esc to abort[121]",
              r.out);
}

TEST(Input, OverwriteQuestionKeepsALongNameInItsArea) {
    const std::string name(259, 'n');
    RunResult r = RunChild([&] { gKeys->AskOverwriteFile(name.c_str()); }, "n");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find(name + " already exists.\n\rOverwrite"));
    EXPECT_EQ('?', r.err[r.err.size() - 2]);  // the question is whole
}

TEST(Input, CtrlCOrEndOfInputAtAKeyIsError255) {
    for (const std::string& keys : {std::string("\x03"), std::string()}) {
        RunResult r = RunChild([] { gKeys->GetKey(); }, keys);
        EXPECT_EQ(255, r.exitCode);
        EXPECT_EQ("\r\n\r\n\r\nVORDEX: (E255) User pressed control-c or control-break\r\n",
                  r.err);
    }
}

struct LineCase {
    const char* name;
    std::string input;
    uint32_t size;
    std::string line;
    int nextKey;  // what the next key read gets: the rest stays for later questions
};

TEST(Input, GetLine) {
    const LineCase kCases[] = {
        {"three letters", "abc\ny", 260, "abc", 'y'},
        {"CR LF stripped", "abc\r\ny", 260, "abc", 'y'},
        {"empty line", "\ny", 260, "", 'y'},
        {"longer than the area: cut, rest of the line dropped", "abcdef\ny", 4, "abc", 'y'},
    };
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunChild([&] {
            char area[260];
            std::memset(area, 'Z', sizeof area);
            uint32_t n = gKeys->GetLine("New filename? ", area, c.size);
            ConPrintf("[%u:%s]", n, area);
            ConPrintf("[%d]", Os().ReadKey());
        }, c.input);
        EXPECT_EQ("New filename? [" + std::to_string(c.line.size()) + ":" + c.line + "][" +
                      std::to_string(c.nextKey) + "]",
                  r.out);
    }
    // End of input before anything was typed is Ctrl-C: the run ends with 255.
    RunResult closed = RunChild([] {
        char area[260];
        gKeys->GetLine("New filename? ", area, sizeof area);
    }, "");
    EXPECT_EQ(255, closed.exitCode);
}

// Answers GetKey from a script, for the line entry of the keyboard object.
class ScriptedKeys : public Input {
public:
    explicit ScriptedKeys(std::deque<int> keys) : keys_(std::move(keys)) {}
    int GetKey() override {
        ConFlush();
        if (keys_.empty()) FatalError(255, "");
        int k = keys_.front();
        keys_.pop_front();
        return k;
    }

private:
    std::deque<int> keys_;
};

struct MaskCase {
    const char* name;
    std::deque<int> keys;
    uint32_t size;
    std::string stored;
    std::string echo;
};

TEST(Input, MaskedEntry) {
    std::deque<int> hundred(100, 'a');
    hundred.push_back('b');  // never read: the 100th key ended the entry
    const MaskCase kCases[] = {
        // Each star is on the screen before the next key is read, so the 80th
        // goes out alone and ends its line with CR LF.
        {"99 of 100 stored, the 100th key ends", hundred, 100, std::string(99, 'a'),
         std::string(80, '*') + "\r\n" + std::string(19, '*')},
        {"Enter ends", {'p', 'w', 13}, 100, "pw", "**"},
        {"code 0 ends", {'p', 0}, 100, "p", "*"},
        {"line feed is stored", {'a', 10, 'b', 13}, 100, "a\nb", "***"},
        {"Backspace erases the last character", {'a', 'b', 8, 'c', 13}, 100, "ac",
         "**\b \b*"},
        {"Backspace at the start takes no room", {8, 8, 8, 'a', 'b', 'c', 'd'}, 4, "abc", "***"},
        {"Backspace gives the room back", {'a', 'b', 8, 'c', 'd', 'e'}, 4, "acd", "**\b \b**"},
        {"with no room left even Backspace ends", {'a', 'b', 8}, 3, "ab", "**"},
        {"size 1 stores nothing", {'a', 'b'}, 1, "", ""},
    };
    for (const MaskCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunForked([&] {
            ConInit();
            ScriptedKeys in(c.keys);
            char area[128];
            std::memset(area, 'Z', sizeof area);
            ReadMaskedKeys(in, area, c.size);
            ConFlush();
            ErrPut(area);  // the test's own channel for what was stored
            std::exit(0);
        });
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(c.stored, r.err);
        EXPECT_EQ(c.echo, r.out);
    }
}

TEST(Input, PasswordPrompt) {
    RunResult r = RunChild([] {
        char area[100];
        gKeys->GetPassword(area, sizeof area);
        ErrPut(area);
    }, "sx\becret\r");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("secret", r.err);
    EXPECT_EQ(Unsealed(kSealPassword) + "**\b \b*****\r\n\r\n", r.out);

    // Esc ends the run quietly with 0, whatever came before.
    r = RunChild([] {
        char area[100];
        gKeys->GetPassword(area, sizeof area);
        ErrPut("not reached");
    }, "ab\x1b");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::string::npos, r.out.find("ab"));
}

TEST(Input, DiskPrompts) {
    RunResult r = RunChild([] { ConPrintf("[%d]", gKeys->AskKeyFormatted(3)); }, "k");
    std::string prompt = Unsealed(kSealDiskPrompt);
    prompt.replace(prompt.find("%d"), 2, "3");
    EXPECT_EQ("\r\n" + prompt + "\r\n[107]", r.out);

    r = RunChild([] { ConPrintf("[%d]", gKeys->AskKey()); }, "\x1b");
    EXPECT_EQ("\r\n" + Unsealed(kSealPressKey) + "\r\n[27]", r.out);
}

}  // namespace
