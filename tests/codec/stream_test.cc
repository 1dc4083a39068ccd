// Byte streams: StreamFile over real files and StreamBuf over memory blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/stream.h"
#include "support.h"

namespace {

class StreamFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_ / name; }
    testsupport::ScratchDir scratch_;
};

TEST_F(StreamFileTest, FailedOpenIsQuiet) {
    // Standard input stays untouched by a stream that could not be opened.
    VxStream* s = new StreamFile(Path("missing").c_str(), kAccessRead, kShareRead,
                                 kOpenIfExists, 0);
    EXPECT_EQ(s->IsOpen(), 0u);
    EXPECT_STREQ(s->name, Path("missing").c_str());
    char b[4];
    uint32_t got = 9;
    EXPECT_EQ(s->Read(b, sizeof b, &got), 1u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Write(b, sizeof b, &got), 1u);
    EXPECT_EQ(s->Size(), 0u);
    EXPECT_EQ(s->Seek(5, kFileBegin), 0u);
    s->Close();
    delete s;
    EXPECT_EQ(fcntl(0, F_GETFD) >= 0, true);
}

TEST_F(StreamFileTest, ReadSeekAndSize) {
    std::ofstream(Path("f")) << "0123456789";
    StreamFile s(Path("f").c_str(), kAccessRead, kShareRead, kOpenIfExists, 0);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Size(), 10u);
    EXPECT_STREQ(s.info.name, "f");
    std::ofstream(Path("f"), std::ios::app) << "more";
    EXPECT_EQ(s.Size(), 10u);  // the size when it was opened

    char b[8];
    uint32_t got = 0;
    EXPECT_EQ(s.Read(b, 4, &got), 0u);
    EXPECT_EQ(s.position, 4u);
    EXPECT_EQ(s.Seek(-2, kFileEnd), 12u);
    EXPECT_EQ(s.Read(b, 8, &got), 0u);  // end of file: success, short
    EXPECT_EQ(std::string(b, got), "re");
    EXPECT_EQ(s.Read(b, 8, &got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.position, 14u);
    EXPECT_EQ(s.Seek(-100, kFileCurrent), 14u);  // a failed seek leaves position
    EXPECT_EQ(s.Rewind(), 1u);
    EXPECT_EQ(s.position, 0u);
    EXPECT_EQ(s.Read(b, 3, &got), 0u);
    EXPECT_EQ(std::string(b, got), "012");
}

TEST_F(StreamFileTest, WriteTruncateAndCloseOnce) {
    StreamFile* s = new StreamFile(Path("out").c_str(), kAccessWrite, 0, kReplaceOrCreate, 0);
    ASSERT_TRUE(s->IsOpen());
    uint32_t got = 0;
    EXPECT_EQ(s->Write("abcdef", 6, &got), 0u);
    EXPECT_EQ(s->position, 6u);
    EXPECT_EQ(s->Seek(2, kFileBegin), 2u);
    s->TruncateHere();
    uint32_t handle = s->handle;
    s->Close();
    EXPECT_EQ(s->handle, 0u);
    EXPECT_LT(fcntl(int(handle), F_GETFD), 0);
    // The number is free again; deleting the closed stream must not close the
    // file that now holds it.
    int other = open(Path("out").c_str(), O_RDONLY);
    ASSERT_EQ(other, int(handle));
    delete s;
    EXPECT_GE(fcntl(other, F_GETFD), 0);
    close(other);
    EXPECT_EQ(std::filesystem::file_size(Path("out")), 2u);
}

TEST(StreamFile, ShortWriteIsAFailure) {
    StreamFile s("/dev/full", kAccessWrite, 0, kOpenIfExists, 0);
    if (!s.IsOpen()) GTEST_SKIP() << "no /dev/full";
    uint32_t got = 9;
    EXPECT_EQ(s.Write("abc", 3, &got), 1u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.position, 0u);
    // The partial full disk (60 of 100 bytes) is in the simulated platform's tests.
}

// One step on a StreamBuf of capacity 10: read or write count bytes.
struct BufStep { bool write; uint32_t count; uint32_t result; uint32_t actual; };

TEST(StreamBuf, Steps) {
    struct Case { const char* name; std::vector<BufStep> steps; uint32_t size; };
    const Case kCases[] = {
        {"reads 4 4 4 then 0", {{false, 4, 0, 4}, {false, 4, 0, 4}, {false, 4, 0, 2},
                                {false, 4, 0, 0}}, 0},
        {"write 11 refused", {{true, 11, 1, 0}}, 0},
        {"6 + 4 fill, then 1 refused", {{true, 6, 0, 6}, {true, 4, 0, 4}, {true, 1, 1, 0},
                                        {true, 0, 0, 0}}, 10},
        {"reads and writes share the cursor", {{false, 3, 0, 3}, {true, 8, 1, 0},
                                               {true, 7, 0, 7}, {false, 1, 0, 0}}, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block(10);
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t('a' + i);
        // An exact-size heap copy, so any overrun is caught under ASan.
        uint8_t* memory = new uint8_t[10];
        std::memcpy(memory, block.data(), 10);
        VxStream* s = new StreamBuf(memory, 10);
        uint8_t buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        uint32_t offset = 0;
        for (const BufStep& step : c.steps) {
            uint32_t got = 99;
            uint32_t result = step.write ? s->Write(buffer, step.count, &got)
                                         : s->Read(buffer, step.count, &got);
            EXPECT_EQ(result, step.result);
            EXPECT_EQ(got, step.actual);
            if (!step.write && got > 0) {
                EXPECT_EQ(0, std::memcmp(buffer, block.data() + offset, got));
            }
            if (step.write && step.result != 0) {  // nothing copied
                EXPECT_EQ(0, std::memcmp(memory + offset, block.data() + offset, 10 - offset));
            }
            offset += got;
        }
        EXPECT_EQ(s->Size(), c.size);
        EXPECT_EQ(s->IsOpen(), 0u);
        EXPECT_EQ(s->Seek(3, kFileBegin), 0u);
        delete s;
        delete[] memory;
    }
}

TEST(StreamBuf, RewindKeepsCountsAndNullBlockFails) {
    uint8_t memory[4] = {1, 2, 3, 4};
    StreamBuf s(memory, 4);
    uint8_t b[4];
    uint32_t got = 0;
    EXPECT_EQ(s.Read(b, 3, &got), 0u);
    EXPECT_EQ(s.Rewind(), 1u);
    EXPECT_EQ(s.cursor, memory);
    EXPECT_EQ(s.used, 3u);
    EXPECT_EQ(s.Read(b, 4, &got), 0u);  // one byte left of the capacity
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(b[0], 1);

    StreamBuf none(nullptr, 100);
    EXPECT_EQ(none.Read(b, 1, &got), 1u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(none.Write(b, 1, &got), 1u);  // never copies to a null block
    EXPECT_EQ(none.Rewind(), 1u);
}

}  // namespace
