// The engine's byte paths: stored copies cut at the expected size, writes that
// fail (a full disk ends the run, any other failure leaves no file counted),
// the name copy, and the decoder window handed out zeroed.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "codec/inflate.h"
#include "codec/stream.h"
#include "engine_fixture.h"

// While set, every array the program allocates with new (std::nothrow)
// arrives filled with 0xA5 instead of whatever the allocator hands out.
bool gDirtyNothrowArrays = false;

// Replaces the library's form for this test program: the memory still comes
// from the ordinary operator new[], so delete[] and the sanitizers pair it up
// as usual.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    void* p = nullptr;
    try {
        p = ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (gDirtyNothrowArrays) std::memset(p, 0xA5, size);
    return p;
}

namespace enginetest {
namespace {

class EngineBytes : public EngineTest {};

struct StoredCase {
    const char* what;
    std::string data;     // what the archive holds
    uint32_t inputLeft;   // compressed size as announced
    uint32_t expected;    // uncompressed size as announced
    std::string want;
    bool sizeWarning;
};

TEST_F(EngineBytes, CopyStoredKeepsToTheExpectedSize) {
    std::string big(25000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    const StoredCase kCases[] = {
        {"equal sizes", "0123456789", 10, 10, "0123456789", false},
        {"empty", "", 0, 0, "", false},
        {"several work-buffer chunks", big, 25000, 25000, big, false},
        {"uncompressed smaller", "0123456789", 10, 6, "012345", true},
        {"compressed smaller", "0123456789", 4, 10, "0123", true},
        {"archive ends early", "0123", 10, 10, "0123", false},
    };
    ZipExtract x(Context(), nullptr, "");
    settings.runMode = kModeTest;
    for (const StoredCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string in = c.data;
        std::string out(c.expected + 16, '\0');
        x.input.reset(new StreamBuf(in.data(), static_cast<uint32_t>(in.size())));
        x.output.reset(new StreamBuf(out.data(), static_cast<uint32_t>(out.size())));
        x.state.inputLeft = c.inputLeft;
        x.state.expectedSize = c.expected;
        x.state.bytesWritten = 0;
        x.runningCrc = 0xFFFFFFFF;
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, x.CopyStored());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.sizeWarning, err.find("(W5)") != std::string::npos) << err;
        EXPECT_EQ(c.want.size(), x.output->Size());
        EXPECT_EQ(c.want, out.substr(0, c.want.size()));
        EXPECT_EQ(c.want.size(), x.state.bytesWritten);
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(c.want.data()), static_cast<uInt>(c.want.size())));
        EXPECT_EQ(crc, ~x.runningCrc);
        x.input.reset();
        x.output.reset();
    }
}

TEST_F(EngineBytes, WriteOutputDropsWhatGoesPastTheExpectedSize) {
    ZipExtract x(Context(), nullptr, "");
    settings.runMode = kModeTest;  // no output: bytes are counted only
    x.state.expectedSize = 6;
    x.state.bytesWritten = 0;
    const uint8_t data[] = "abcdefgh";
    EXPECT_EQ(4u, x.WriteOutput(data, 4));
    EXPECT_EQ(2u, x.WriteOutput(data + 4, 4));
    EXPECT_EQ(0u, x.WriteOutput(data, 4));
    EXPECT_EQ(6u, x.state.bytesWritten);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, data, 6)), ~x.runningCrc);
}

TEST_F(EngineBytes, FailedWriteIsReportedAndStopsWriting) {
    ZipExtract x(Context(), nullptr, "");
    std::string path = scratch / "A.TXT";
    WriteFile(path, "");
    // A stream that cannot write: opened for reading only.
    x.output.reset(new StreamFile(path.c_str(), kAccessRead, 0, kOpenIfExists, 0));
    ASSERT_TRUE(x.output->IsOpen());
    std::snprintf(x.state.pathBuffer, sizeof x.state.pathBuffer, "%s", path.c_str());
    x.state.outputName = x.state.pathBuffer;
    x.state.expectedSize = 8;
    testing::internal::CaptureStderr();
    EXPECT_EQ(4u, x.WriteOutput(reinterpret_cast<const uint8_t*>("abcd"), 4));
    EXPECT_EQ(4u, x.WriteOutput(reinterpret_cast<const uint8_t*>("efgh"), 4));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("(W1)")) << err;
    EXPECT_EQ(err.find("(W1)"), err.rfind("(W1)"));  // reported once
    EXPECT_TRUE(x.state.writeFailed);
    EXPECT_EQ(nullptr, x.output);
    EXPECT_EQ(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("abcdefgh"), 8)),
              ~x.runningCrc);
}

// A full disk ends the run with error 11. The unfinished file goes: a new
// one is deleted, a replacement is dropped and the file it was to replace
// stays. In print mode nothing is deleted, least of all the file that happens
// to carry the member's name.
TEST_F(EngineBytes, FullDiskEndsTheRun) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        const char* what;
        uint32_t mode;
        const char* before;  // A.TXT before the run, null: none
        const char* after;   // A.TXT after it, null: none
    };
    const Case kCases[] = {
        {"new file", kModeExtract, nullptr, nullptr},
        {"replacement", kModeExtract, "old", "old"},
        {"print", kModePrint, "partial", "partial"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string path = scratch / "A.TXT";
        unlink(path.c_str());
        if (c.before != nullptr) WriteFile(path, c.before);
        EXPECT_EXIT(
            {
                ZipExtract x(Context(), nullptr, "");
                settings.runMode = c.mode;
                // Every write to the output goes to /dev/full.
                int full = open("/dev/full", O_WRONLY);
                uint32_t handle;
                if (c.mode == kModeExtract) {
                    uint32_t dir = Os().OpenDirectory(scratch.path().c_str());
                    handle = Os().CreateOutput(dir, "A.TXT", kOutputReplace);
                    if (handle == 0 || dup2(full, static_cast<int>(handle)) < 0) std::exit(99);
                } else {
                    handle = Os().Open("/dev/full", kAccessWrite, 0, kOpenIfExists, 0);
                }
                x.output.reset(new StreamFile(handle, path.c_str()));
                std::snprintf(x.state.pathBuffer, sizeof x.state.pathBuffer, "%s", path.c_str());
                x.state.outputName = x.state.pathBuffer;
                x.state.expectedSize = 4;
                x.WriteOutput(reinterpret_cast<const uint8_t*>("abcd"), 4);
                std::exit(98);
            },
            testing::ExitedWithCode(11), "");
        if (c.after != nullptr) {
            EXPECT_EQ(c.after, ReadFile(path));
        } else {
            EXPECT_FALSE(Exists(path));
        }
        EXPECT_EQ(c.before != nullptr ? 1u : 0u, Tree(scratch.path()).size());  // nothing left beside it
    }
}

TEST(EngineNames, CopyEntryName) {
    struct Case {
        std::string stored;
        std::string want;
    };
    const Case kCases[] = {
        {"A.TXT", "A.TXT"},
        {"DIR\\SUB\\A.TXT", "DIR/SUB/A.TXT"},
        {"", ""},
        {std::string(300, 'n'), std::string(259, 'n')},
    };
    for (const Case& c : kCases) {
        char out[260];
        std::memset(out, '#', sizeof out);
        CopyEntryName(out, c.stored.data(), static_cast<uint32_t>(c.stored.size()));
        EXPECT_EQ(c.want, std::string(out));
    }
}

TEST(EngineBuffers, WindowStartsZeroed) {
    // Large blocks arrive as fresh zero pages from the system, so the engine's
    // own zeroing shows only when its buffers come back dirty.
    ZipOptions settings;
    SpecLists specs;
    ScriptedInput input;
    Reports reports;
    gDirtyNothrowArrays = true;
    ZipExtract x({settings, specs, input, reports}, nullptr, "");
    gDirtyNothrowArrays = false;
    ASSERT_NE(nullptr, x.window);
    ASSERT_NE(nullptr, x.inputBuffer);
    for (uint32_t i = 0; i < kWindowSize + kInflateWindowSlack; ++i) ASSERT_EQ(0, x.window[i]) << i;
}

}  // namespace
}  // namespace enginetest
