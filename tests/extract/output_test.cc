// OpenOutput on a scratch folder with synthetic entries: names that try to
// leave the target, the attributes a file is created with, the overwrite
// questions and their answers, directory making and the print destination.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Groups the OpenOutput cases under one suite and takes the scratch folder, the scripted input and
// the settings with directories on from EngineTest.
class OutputTest : public EngineTest {};

// One stored member name, the directories setting it is tried under, and the file expected below
// the target; for example "SUB/B.TXT" without directories should leave only "B.TXT".
struct NameCase {
    const char* stored;
    bool directories;
    const char* want;  // path below the target, or null when refused
};

// Each refused name must both fail to open and report (W2); each accepted one must exist below
// scratch/t.
TEST_F(OutputTest, NamesStayInsideTheTarget) {
    const NameCase kCases[] = {
        {"../X.TXT", true, nullptr},
        {"../X.TXT", false, "X.TXT"},    // the directory part goes, steps and all
        {"SUB/../../X.TXT", true, nullptr},
        {"SUB/../X.TXT", true, nullptr},
        {"SUB/..", true, nullptr},
        {"SUB/..", false, nullptr},      // nothing is left but the step
        {"..", false, nullptr},
        {"..\\X.TXT", true, nullptr},
        {"SUB\\..\\..\\Y.TXT", false, "Y.TXT"},
        {"/X.TXT", true, nullptr},
        {"\\X.TXT", false, nullptr},
        {"C:/X.TXT", true, nullptr},
        {"C:X.TXT", false, nullptr},
        {"SUB/A:B", true, nullptr},
        {"...", true, "..."},
        {"..A/B..", true, "..A/B.."},
        {"SUB/A.TXT", true, "SUB/A.TXT"},
        {"SUB/B.TXT", false, "B.TXT"},
    };
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch / "t/");
    // The target exists beforehand because a run without directories makes no missing folders and
    // would fail with (W1) instead, as MissingDirectoriesAreMadeOnlyWithDirectoriesOn shows.
    ASSERT_EQ(0, mkdir((scratch / "t").c_str(), 0755));
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(std::string(c.stored) + (c.directories ? " with" : " without") +
                     " directories");
        settings.directories = c.directories;
        // Captured per case, so a (W2) is tied to the entry that caused it.
        testing::internal::CaptureStderr();
        bool opened = Open(x, MakeEntry(c.stored));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.want != nullptr, opened);
        if (c.want == nullptr) {
            EXPECT_NE(std::string::npos, err.find("(W2)")) << err;
        } else {
            EXPECT_TRUE(Exists(scratch / "t/" + c.want));
        }
    }
    // Nothing was made beside the target directory.
    for (const std::string& p : Tree(scratch.path())) {
        // rfind with position 0 tests for the prefix "t/", so an escape such as "../X.TXT"
        // creating scratch/X.TXT would fail here.
        EXPECT_EQ(0u, p.rfind("t/", 0)) << p;
    }
}

// The output file stays writable while the member is written and its EAs
// are attached, whatever the entry's attributes: they come when it is
// complete (ExtractEntry), the read-only bit last.
TEST_F(OutputTest, OutputIsWritableUntilComplete) {
    struct Case {
        const char* what;
        uint8_t host;
        uint32_t external;
    };
    // 0100444 in the upper half is a regular Unix file r--r--r-- and 0x01 the DOS read-only bit;
    // 0x27 is archive, system, hidden and read-only together.
    const Case kCases[] = {
        {"DOS read-only", 0, 0x21},
        {"Unix mode 0444", 3, (0100444u << 16) | 0x01},
        {"hidden system", 6, 0x27},
    };
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    int i = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Distinct names F0.TXT, F1.TXT and so on keep each case off an existing file, where the
        // empty key script would answer 'n' and refuse it.
        std::string name = "F" + std::to_string(i++) + ".TXT";
        ASSERT_TRUE(Open(x, MakeEntry(name, c.host, c.external)));
        struct stat st;
        ASSERT_EQ(0, stat((scratch / name).c_str(), &st));
        // 0200 is the owner's write bit.
        EXPECT_NE(0u, st.st_mode & 0200) << std::oct << st.st_mode;
    }
}

// One scripted answer to the existing-file question and what OpenOutput must leave afterwards:
// whether it opened, the overwrite setting and the abort flag.
struct AnswerCase {
    const char* what;
    uint32_t overwrite;  // the setting before
    int key;             // 0: no question expected
    bool opened;
    uint32_t overwriteAfter;
    bool abort;
};

// A.TXT is rewritten as "old" before each case; a replacing answer leaves it empty because Open
// commits the output with no bytes written.
TEST_F(OutputTest, ExistingFileAnswers) {
    const AnswerCase kCases[] = {
        {"Y replaces", kOverwritePrompt, 'Y', true, kOverwritePrompt, false},
        {"y replaces", kOverwritePrompt, 'y', true, kOverwritePrompt, false},
        {"N keeps", kOverwritePrompt, 'N', false, kOverwritePrompt, false},
        {"A replaces, all from now on", kOverwritePrompt, 'a', true, kOverwriteAll, false},
        {"V keeps, never from now on", kOverwritePrompt, 'V', false, kOverwriteNever, false},
        {"Esc keeps and stops", kOverwritePrompt, kKeyEsc, false, kOverwritePrompt, true},
        {"ALL asks nothing", kOverwriteAll, 0, true, kOverwriteAll, false},
        {"NEVER asks nothing", kOverwriteNever, 0, false, kOverwriteNever, false},
    };
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    for (const AnswerCase& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(scratch / "A.TXT", "old");
        x.state.overwrite = c.overwrite;
        input.asked.clear();
        // With no key queued, an unexpected question would still be answered 'n' by ScriptedInput
        // and then fail the count check below.
        if (c.key != 0) input.keys = {c.key};
        EXPECT_EQ(c.opened, Open(x, MakeEntry("A.TXT")));
        EXPECT_EQ(c.key != 0 ? 1u : 0u, input.asked.size());
        EXPECT_EQ(c.opened ? "" : "old", ReadFile(scratch / "A.TXT"));
        // Only 'A' and 'V' change the setting for later entries; Y, N and Esc leave it as it was.
        EXPECT_EQ(c.overwriteAfter, x.state.overwrite);
        EXPECT_EQ(c.abort, x.state.abortRequested);
    }
}

// A member's name is looked up as it is: "A*" is not "ABC".
TEST_F(OutputTest, MemberNamesAreNotPatterns) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    WriteFile(scratch / "ABC", "mine");
    // With NEVER, a name treated as a pattern that matched ABC would be refused, so Open returning
    // true shows each name was looked up literally.
    x.state.overwrite = kOverwriteNever;
    for (const char* name : {"A*", "A?C", "*"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Open(x, MakeEntry(name)));
        EXPECT_TRUE(Exists(scratch / name));
    }
    EXPECT_EQ("mine", ReadFile(scratch / "ABC"));
}

TEST_F(OutputTest, RenameAsksUntilAUsableNewNameAndChecksItAgain) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    WriteFile(scratch / "A.TXT", "old");
    WriteFile(scratch / "B.TXT", "b");
    // 'r' asks for a new name, then 'y' answers the second question, which is about B.TXT.
    input.keys = {'r', 'y'};
    // The empty line and the wildcard name are not taken, so the prompt repeats until "B.TXT";
    // that name exists and is asked about again.
    input.lines = {"", "B*.TXT", "B.TXT"};
    ASSERT_TRUE(Open(x, MakeEntry("A.TXT")));
    ASSERT_EQ(2u, input.asked.size());
    EXPECT_EQ(scratch / "B.TXT", input.asked[1]);
    EXPECT_EQ(scratch / "B.TXT", std::string(x.state.outputName));
    EXPECT_EQ("old", ReadFile(scratch / "A.TXT"));
    EXPECT_EQ("", ReadFile(scratch / "B.TXT"));
    // All three lines were consumed: the two unusable answers each led to another prompt.
    EXPECT_TRUE(input.lines.empty());

    // An absolute answer is taken as it stands: the user's own choice.
    input.keys = {'R'};
    input.lines = {scratch / "elsewhere.txt"};
    ASSERT_TRUE(Open(x, MakeEntry("A.TXT")));
    EXPECT_TRUE(Exists(scratch / "elsewhere.txt"));
}

// Answering yes to a file the engine cannot open for writing reports (W1) and leaves the old
// contents.
TEST_F(OutputTest, ReadOnlyFileAnsweredYesCannotBeCreated) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    WriteFile(scratch / "A.TXT", "old");
    chmod((scratch / "A.TXT").c_str(), 0444);
    input.keys = {'y'};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Open(x, MakeEntry("A.TXT")));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("(W1)")) << err;
    EXPECT_EQ("old", ReadFile(scratch / "A.TXT"));
}

TEST_F(OutputTest, DirectoryEntries) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    // A new directory is made (and counted by the caller).
    EXPECT_TRUE(Open(x, MakeEntry("NEW/DEEP/", 0, 0x10)));
    EXPECT_TRUE(Exists(scratch / "NEW/DEEP"));
    EXPECT_TRUE(input.asked.empty());

    // An existing one, empty or not, is asked about and never counted.
    mkdir((scratch / "FULL").c_str(), 0755);
    WriteFile(scratch / "FULL/a.txt", "a");
    // NEW exists from the step above and FULL holds a file; for every answer, open fails so
    // nothing is counted, and exactly one question is asked.
    for (const char* dir : {"NEW/", "FULL/"}) {
        for (int key : {int('y'), int('n'), kKeyEsc}) {
            SCOPED_TRACE(std::string(dir) + " answered " + std::to_string(key));
            input.asked.clear();
            input.keys = {key};
            EXPECT_FALSE(Open(x, MakeEntry(dir, 0, 0x10)));
            EXPECT_EQ(1u, input.asked.size());
            // PrepareEntry clears abortRequested per entry, so only Esc leaves it set.
            EXPECT_EQ(key == kKeyEsc, x.state.abortRequested);
        }
    }
    // Directories of a Unix archive keep their permission bits, given when
    // the archive is done.
    EXPECT_TRUE(Open(x, MakeEntry("MODE/", 3, (040750u << 16) | 0x10)));
    x.FinishDirectories();
    struct stat st;
    ASSERT_EQ(0, stat((scratch / "MODE").c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 0777);
}

TEST_F(OutputTest, MissingDirectoriesAreMadeOnlyWithDirectoriesOn) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch / "OUT/DEEP/");
    // A read-only file: its directories must still take files.
    EXPECT_TRUE(Open(x, MakeEntry("SUB/A.TXT", 0, 0x21)));
    EXPECT_TRUE(Exists(scratch / "OUT/DEEP/SUB/A.TXT"));
    // A Unix mode 0444 regular file with no DOS bits set.
    EXPECT_TRUE(Open(x, MakeEntry("SUB/B.TXT", 3, (0100444u << 16))));
    EXPECT_TRUE(Exists(scratch / "OUT/DEEP/SUB/B.TXT"));

    // Without directories a missing target is not made: the open reports (W1) and MISSING never
    // appears.
    settings.directories = false;
    SetTarget(x, scratch / "MISSING/");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Open(x, MakeEntry("SUB/A.TXT")));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("(W1)")) << err;
    EXPECT_FALSE(Exists(scratch / "MISSING"));
}

TEST_F(OutputTest, OtherModesOpenNoFile) {
    ZipExtract x(Context(), nullptr, "");
    SetTarget(x, scratch.path() + "/");
    // In test and console modes a file entry opens with no file on disk and a directory entry
    // returns false; the final empty tree confirms neither made anything.
    for (uint32_t mode : {kModeTest, kModeConsole}) {
        settings.runMode = mode;
        EXPECT_TRUE(Open(x, MakeEntry("A.TXT")));
        EXPECT_FALSE(Open(x, MakeEntry("SUB/", 0, 0x10)));
    }
    EXPECT_TRUE(Tree(scratch.path()).empty());
}

TEST_F(OutputTest, PrintDestinationIsAppendedTo) {
    ZipExtract x(Context(), nullptr, "");
    settings.runMode = kModePrint;
    std::string device = scratch / "printer.txt";
    // The fixture's ZipOptions frees this text.
    settings.printDevice = strdup(device.c_str());
    // OpenOutput is called directly rather than through Open, and real bytes are written; the two
    // runs must append to one file, "first " then "second".
    for (const char* text : {"first ", "second"}) {
        EntryBytes e = MakeEntry("A.TXT");
        PrepareEntry(x, e.get());
        ASSERT_TRUE(x.OpenOutput(e.get(), EaBlock{}));
        x.state.expectedSize = static_cast<uint32_t>(std::strlen(text));
        x.state.bytesWritten = 0;
        x.WriteOutput(reinterpret_cast<const uint8_t*>(text), x.state.expectedSize);
        x.output.reset();
    }
    EXPECT_EQ("first second", ReadFile(device));

    // Freed here because only the last text set is freed by the fixture.
    free(settings.printDevice);
    settings.printDevice = strdup((scratch / "no/such/dir/prn").c_str());
    EntryBytes e = MakeEntry("A.TXT");
    PrepareEntry(x, e.get());
    // An unopenable print destination ends the process with code 16; EXPECT_EXIT runs it in a
    // child process.
    EXPECT_EXIT(x.OpenOutput(e.get(), EaBlock{}), testing::ExitedWithCode(16), "");
}

}  // namespace
}  // namespace enginetest
