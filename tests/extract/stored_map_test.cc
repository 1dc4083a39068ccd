// Stored members read through views of the archive file: every run mode gives
// exactly what the read path gives, large members never touch the input
// buffer, and small members and members that run past the end of the file
// still read.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "console/console.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

constexpr uint32_t kOffset = 12345;  // the member's data start on no page boundary
constexpr uint8_t kUntouched = 0xA5;

struct Case {
    const char* what;
    uint32_t present;    // bytes of the member the file holds
    uint32_t announced;  // both sizes as announced
    bool trailer;        // more of the archive follows the member
    bool mapped;         // the whole member is copied without a read
};

struct Outcome {
    std::string out;  // the file written, or the console text
    uint32_t crc = 0;
    uint32_t written = 0;
    uint32_t left = 0;
    bool inputBufferUsed = false;
};

class StoredMap : public EngineTest {
protected:
    // Writes the archive: junk, the member's bytes, and maybe a trailer.
    std::string MakeArchive(const Case& c) {
        data_.assign(c.present, '\0');
        // Every byte value turns up, line ends included.
        for (uint32_t i = 0; i < c.present; ++i) data_[i] = static_cast<char>((i * 2654435761u) >> 24);
        std::string archive(kOffset, 'j');
        archive += data_;
        if (c.trailer) archive += std::string(5000, 't');
        std::string path = scratch / "archive.bin";
        WriteFile(path, archive);
        return path;
    }

    // Copies the member in one run mode. The reference run reads the archive
    // through the engine's own input stream, which always takes the read path.
    Outcome Run(const std::string& archive, const Case& c, uint32_t mode, bool reference) {
        VxZipFile zf;
        zf.stream = new StreamFile(archive.c_str(), kAccessRead, kShareRead, kOpenIfExists, 0);
        EXPECT_TRUE(zf.stream->IsOpen());
        zf.archiveSize = zf.stream->Seek(0, kFileEnd);
        zf.stream->Seek(kOffset, kFileBegin);
        ZipExtract x(Context(), &zf, "");
        if (reference) {
            x.input.reset(
                new StreamFile(archive.c_str(), kAccessRead, kShareRead, kOpenIfExists, 0));
            x.input->Seek(kOffset, kFileBegin);
        }
        std::memset(x.inputBuffer.get(), kUntouched, x.inputBufferSize);
        settings.runMode = mode;
        x.state.inputLeft = c.announced;
        x.state.expectedSize = c.announced;
        x.state.bytesWritten = 0;
        x.state.decrypting = false;
        x.state.writeFailed = false;
        x.runningCrc = 0xFFFFFFFF;

        std::string target = scratch / "out.bin";
        unlink(target.c_str());
        int savedStdout = -1;
        if (mode == kModeExtract) {
            x.output.reset(new StreamFile(target.c_str(), kAccessWrite, 0, kReplaceOrCreate, 0));
        } else if (mode == kModePrint) {
            free(settings.printDevice);
            settings.printDevice = strdup(target.c_str());
            EXPECT_TRUE(x.OpenPrintDestination());
        } else if (mode == kModeConsole) {
            std::fflush(stdout);
            savedStdout = dup(1);
            int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            close(fd);
            ConInit();  // both runs start on an empty line
        }

        EXPECT_EQ(0, x.CopyStored());

        if (savedStdout >= 0) {
            ConFlush();
            dup2(savedStdout, 1);
            close(savedStdout);
        }
        x.output.reset();

        Outcome o;
        if (mode != kModeTest) o.out = ReadFile(target);
        o.crc = ~x.runningCrc;
        o.written = x.state.bytesWritten;
        o.left = x.state.inputLeft;
        for (uint32_t i = 0; i < x.inputBufferSize; ++i) {
            if (x.inputBuffer[i] != kUntouched) o.inputBufferUsed = true;
        }
        // The archive stream stands right behind the bytes taken, where the
        // read path would have left it.
        if (!reference) {
            uint32_t taken = c.announced - x.state.inputLeft;
            EXPECT_EQ(kOffset + taken, zf.stream->position);
            EXPECT_EQ(off_t(kOffset + taken),
                      lseek(int(static_cast<StreamFile*>(zf.stream)->handle), 0, SEEK_CUR));
        }
        return o;
    }

    std::string data_;
};

TEST_F(StoredMap, EveryModeMatchesTheReadPath) {
    const uint32_t kMb = 1024 * 1024;
    const Case kCases[] = {
        {"large member inside the file", 3 * kMb + 4321, 3 * kMb + 4321, true, true},
        {"large member ending the file", 2 * kMb, 2 * kMb, false, true},
        {"small member", 100000, 100000, true, false},
        {"announced past the end of the file", kMb + kMb / 2, 3 * kMb, false, false},
    };
    for (const Case& c : kCases) {
        std::string archive = MakeArchive(c);
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data_.data()), static_cast<uInt>(data_.size())));
        for (uint32_t mode : {kModeExtract, kModeTest, kModeConsole, kModePrint}) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
            Outcome mapped = Run(archive, c, mode, false);
            Outcome read = Run(archive, c, mode, true);
            EXPECT_TRUE(mapped.out == read.out);
            EXPECT_EQ(read.crc, mapped.crc);
            EXPECT_EQ(read.written, mapped.written);
            EXPECT_EQ(read.left, mapped.left);
            EXPECT_EQ(crc, mapped.crc);
            EXPECT_EQ(c.present, mapped.written);
            if (mode == kModeExtract || mode == kModePrint) {
                EXPECT_TRUE(mapped.out == data_);
            }
            EXPECT_EQ(!c.mapped, mapped.inputBufferUsed);
        }
    }
}

}  // namespace
}  // namespace enginetest
