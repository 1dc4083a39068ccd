// The committed seed corpus of the whole-program fuzz target, run as the
// target runs it (a test run and an extraction per file, see
// fuzz/whole_run.h): every file ends in one of the program's reports with
// nothing written outside the target and nothing left behind, and the seeds
// made for a purpose end the way they were made to. The seeds are small
// archives from zip, 7z and Python's zipfile: stored with a folder, Deflate
// under the fixed password, written to a pipe (data descriptors), Deflate64,
// an extended attribute and Unix modes, one name three times (overwrite
// questions), marked by mksfx with an authenticity record, behind a bare ELF
// header, and three entries sharing one member.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../fuzz/whole_run.h"
#include "support.h"

namespace {

TEST(ProgramCorpus, EveryFileEndsInAReportWithNothingWrittenOutside) {
    struct Expected {
        int test;
        int extract;
        const char* written;  // a file the extraction leaves in the target
    };
    const std::map<std::string, Expected> kExpected = {
        {"zip_stored_dir.zip", {0, 0, "d/a.txt"}},
        {"zip_deflate_password.zip", {0, 0, "rep.txt"}},
        {"zip_streamed.zip", {0, 0, "rep.txt"}},
        {"7z_deflate64.zip", {0, 0, "rep.txt"}},
        {"av_marked.zip", {0, 0, "two.txt"}},
        {"elf_stub.zip", {0, 0, "two.txt"}},
        {"overlap.zip", {154 + 149, 154 + 149, nullptr}},
        {"zip64_forced.zip", {0, 0, "rep.txt"}},
        {"zip64_end_record.zip", {0, 0, "rep.txt"}},
    };
    wholerun::Sandbox box;
    ASSERT_TRUE(box.Make());
    const std::string dir = std::string(testsupport::SourceDir()) + "/fuzz/corpus/program";
    std::vector<std::string> names;
    ASSERT_TRUE(wholerun::Entries(dir, &names));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string bytes = testsupport::ReadFileBytes(dir + "/" + name);
        wholerun::Outcome o = wholerun::RunInput(
            box, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ("", o.failure);
        auto expected = kExpected.find(name);
        if (expected == kExpected.end()) continue;
        EXPECT_EQ(expected->second.test, o.test);
        EXPECT_EQ(expected->second.extract, o.extract);
        if (expected->second.written != nullptr) {
            EXPECT_NE("", testsupport::ReadFileBytes(box.target + "/" + expected->second.written));
        }
    }
    EXPECT_GE(names.size(), kExpected.size());
    box.Remove();
}

}  // namespace
