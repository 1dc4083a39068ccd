// Stored members larger than one piece of the copy: every byte arrives once,
// in order, and the CRC covers exactly what was kept.

#include <zlib.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

class StoredCopy : public EngineTest {};

TEST_F(StoredCopy, LargeMembersCrossPieceBoundariesIntact) {
    struct Case {
        const char* what;
        uint32_t size;       // bytes the archive holds
        uint32_t announced;  // both sizes as announced
    };
    const Case kCases[] = {
        {"three pieces and a tail", 3 * kInputBufferSize + 1234, 3 * kInputBufferSize + 1234},
        {"exactly two pieces", 2 * kInputBufferSize, 2 * kInputBufferSize},
        {"archive ends inside the second piece", kInputBufferSize + 77, 4 * kInputBufferSize},
    };
    ZipExtract x(Context(), nullptr, "");
    settings.runMode = kModeTest;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string in(c.size, '\0');
        for (uint32_t i = 0; i < c.size; ++i) in[i] = static_cast<char>((i * 2654435761u) >> 24);
        std::string out(c.announced, '\0');
        x.input.reset(new StreamBuf(in.data(), c.size));
        x.output.reset(new StreamBuf(out.data(), c.announced));
        x.state.inputLeft = c.announced;
        x.state.expectedSize = c.announced;
        x.state.bytesWritten = 0;
        x.runningCrc = 0xFFFFFFFF;
        EXPECT_EQ(0, x.CopyStored());
        EXPECT_EQ(c.size, x.output->Size());
        EXPECT_TRUE(in == out.substr(0, c.size));
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size())));
        EXPECT_EQ(crc, ~x.runningCrc);
        x.input.reset();
        x.output.reset();
    }
}

}  // namespace
}  // namespace enginetest
