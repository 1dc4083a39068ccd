// extract/eas.cc: OS/2 extended attributes carried in the local extra field.
// The block is recognised only as the first block of the field:
//   0  ID 0x0009            2  data size (10 + packed length)
//   4  list size (bytes)    8  compression type (0 stored, else deflated)
//   10 CRC-32 of the list   14 packed data
// The list (a FEA2LIST: cbList, then FEA2 entries) is not interpreted here;
// the platform layer validates it before attaching anything.

#include "extract/eas.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "codec/bytes.h"
#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/stream.h"
#include "console/console.h"
#include "console/messages.h"
#include "extract/extract.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kEaBlockId = 0x0009;
constexpr uint32_t kEaHeaderSize = 14;
constexpr uint32_t kEaFixedData = 10;  // data-size bytes before the packed data
// Deflate turns one input byte into at most 1032 output bytes (two 1-bit
// codes for a 258-byte match); a list that claims more cannot be in the field.
constexpr uint32_t kMaxDeflateRatio = 1032;
constexpr uint32_t kListHeaderSize = 4;  // cbList

// Inflates the packed bytes into the block through the extraction object's
// own reader and writer, borrowing its streams and counters. False when a
// stream could not be made.
bool InflateEaData(ZipExtract* x, const uint8_t* packed, uint32_t n, uint8_t* block,
                   uint32_t size) {
    ExtractState& s = gExtract;
    VxStream* savedOutput = x->output;
    VxStream* savedInput = x->input;
    StreamBuf* in = new (std::nothrow) StreamBuf(const_cast<uint8_t*>(packed), n);
    StreamBuf* out = new (std::nothrow) StreamBuf(block, size);
    bool made = in != nullptr && out != nullptr;
    bool savedDecrypting = s.decrypting;
    if (made) {
        s.decrypting = false;  // the block is never encrypted
        s.inputLeft = n;
        s.expectedSize = size;
        s.bytesWritten = 0;
        x->input = in;
        x->output = out;
        InflateSetup(x);
        x->inflater.Inflate(true);  // the result is not needed: the CRC below decides
    }
    s.decrypting = savedDecrypting;
    delete in;
    delete out;
    x->input = savedInput;
    x->output = savedOutput;
    return made;
}

}  // namespace

uint8_t* ReadEaBlock(ZipExtract* x, const uint8_t* extra, uint32_t extraLength,
                     uint32_t* size) {
    *size = 0;
    if (extra == nullptr || extraLength < 2 || LoadLe16(extra) != kEaBlockId) return nullptr;

    // Nothing is read beyond the field or the block, whatever the sizes say:
    // a header cut short, a data size past the field, or a list size that the
    // packed bytes cannot hold is a damaged block.
    if (extraLength < kEaHeaderSize) {
        Warning(kWarnCrc, "", true);
        return nullptr;
    }
    uint32_t dataSize = LoadLe16(extra + 2);
    uint32_t listSize = LoadLe32(extra + 4);
    uint16_t compression = LoadLe16(extra + 8);
    uint32_t storedCrc = LoadLe32(extra + 10);
    if (dataSize <= kEaFixedData) {
        Warning(kWarnEaMemory, "", true);
        return nullptr;
    }
    uint32_t n = dataSize - kEaFixedData;
    uint32_t limit = compression == 0 ? n : n * kMaxDeflateRatio;
    if (4 + dataSize > extraLength || listSize < kListHeaderSize || listSize > limit) {
        Warning(kWarnCrc, "", true);
        return nullptr;
    }
    const uint8_t* packed = extra + kEaHeaderSize;

    // Zeroed, so a short inflate leaves no stale memory in the block.
    uint8_t* block = new (std::nothrow) uint8_t[listSize]();
    if (block == nullptr) {
        Warning(kWarnEaMemory, "", true);
        return nullptr;
    }
    if (compression == 0) {
        std::memcpy(block, packed, listSize < n ? listSize : n);
    } else if (!InflateEaData(x, packed, n, block, listSize)) {
        delete[] block;
        Warning(kWarnEaMemory, "", true);
        return nullptr;
    }

    uint32_t crc = 0xFFFFFFFF;
    CrcAccumulate(&crc, block, listSize);
    if (~crc != storedCrc) {
        delete[] block;
        Warning(kWarnCrc, "", true);
        return nullptr;
    }
    *size = listSize;
    return block;
}

int WriteEaBlock(uint32_t handle, const uint8_t* block, uint32_t size) {
    if (block == nullptr || size < kListHeaderSize) return 1;
    if (OsSetHandleEaList(handle, block, size) != 0) return 1;
    ConPrintf(" %ld bytes EAs", static_cast<long>(LoadLe32(block)));
    return 0;
}
