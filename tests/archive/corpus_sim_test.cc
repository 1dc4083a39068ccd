// The committed seed corpus of the archive fuzz target, read as the target
// reads it: every file ends normally or in an archive error, never in a crash
// or a leak (under the sanitizer build), and the seeds made for a purpose end
// the way they were made to.

#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../fuzz/archive_check.h"
#include "support.h"

namespace {

TEST(ArchiveCorpus, EveryFileEndsNormallyOrInAnArchiveError) {
    const std::map<std::string, int> kExpected = {
        {"stored.zip", -1},
        {"extra.zip", -1},
        {"comment.zip", -1},
        {"descriptor.zip", -1},
        {"empty.zip", -1},
        {"damaged_directory.zip", 153 + 149},  // 30 bytes short of the announced size
        {"damaged_local.zip", 154 + 149},      // local header signature broken
        {"zip64_streamed.zip", -1},            // a 64-bit record beside real values is read
        {"zip64_forced.zip", -1},              // central Zip64 blocks
        {"zip64_python.zip", -1},              // local Zip64 blocks, version 4.5
        {"zip64_end_record.zip", -1},          // every value in Zip64 blocks and the Zip64 end record
        {"zip64_bad_locator.zip", 150 + 149},  // the locator points past the end of the file
        // A directory read in two chunks, whose 700 entries all point at one
        // local header: overlapping members.
        {"two_chunks.zip", 154 + 149},
    };
    const std::string dir = std::string(testsupport::SourceDir()) + "/fuzz/corpus/archive";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(nullptr, d);
    int files = 0;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name[0] == '.') continue;
        SCOPED_TRACE(name);
        ++files;
        int code = archivecheck::ReadArchiveFile((dir + "/" + name).c_str());
        auto expected = kExpected.find(name);
        if (expected != kExpected.end()) {
            EXPECT_EQ(expected->second, code);
        } else {
            EXPECT_TRUE(code == -1 || (code >= 299 && code <= 304)) << code;
        }
    }
    closedir(d);
    EXPECT_GE(files, static_cast<int>(kExpected.size()));
}

}  // namespace
