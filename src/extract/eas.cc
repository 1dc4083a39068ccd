// extract/eas.cc: OS/2 extended attributes carried in the local extra field.
// The block is recognised only as the first block of the field:
//   0  ID 0x0009            2  data size (10 + packed length)
//   4  list size (bytes)    8  compression type (0 stored, else deflated)
//   10 CRC-32 of the list   14 packed data
// The list (a FEA2LIST: cbList, then FEA2 entries) is not interpreted here;
// the platform layer validates it before attaching anything.

#include "extract/eas.h"

#include <cstring>
#include <new>

#include "codec/bytes.h"
#include "codec/crc32.h"
#include "console/console.h"
#include "console/messages.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kEaBlockId = 0x0009;
constexpr uint32_t kEaHeaderSize = 14;
constexpr uint32_t kEaFixedData = 10;  // data-size bytes before the packed data
// Deflate turns one input byte into at most 1032 output bytes (two 1-bit
// codes for a 258-byte match); a list that claims more cannot be in the field.
constexpr uint32_t kMaxDeflateRatio = 1032;
constexpr uint32_t kListHeaderSize = 4;  // cbList

}  // namespace

EaBlock ReadEaBlock(EaInflater& inflater, Reports& reports, const uint8_t* extra,
                    uint32_t extraLength) {
    if (extra == nullptr || extraLength < 2 || LoadLe16(extra) != kEaBlockId) return {};

    // Nothing is read beyond the field or the block, whatever the sizes say:
    // a header cut short, a data size past the field, or a list size that the
    // packed bytes cannot hold is a damaged block.
    if (extraLength < kEaHeaderSize) {
        reports.Warning(kWarnCrc, "", true);
        return {};
    }
    uint32_t dataSize = LoadLe16(extra + 2);
    uint32_t listSize = LoadLe32(extra + 4);
    uint16_t compression = LoadLe16(extra + 8);
    uint32_t storedCrc = LoadLe32(extra + 10);
    if (dataSize <= kEaFixedData) {
        reports.Warning(kWarnEaMemory, "", true);
        return {};
    }
    uint32_t n = dataSize - kEaFixedData;
    uint32_t limit = compression == 0 ? n : n * kMaxDeflateRatio;
    if (4 + dataSize > extraLength || listSize < kListHeaderSize || listSize > limit) {
        reports.Warning(kWarnCrc, "", true);
        return {};
    }
    const uint8_t* packed = extra + kEaHeaderSize;

    // Zeroed, so a short inflate leaves no stale memory in the block.
    EaBlock block;
    block.bytes.reset(new (std::nothrow) uint8_t[listSize]());
    if (!block) {
        reports.Warning(kWarnEaMemory, "", true);
        return {};
    }
    if (compression == 0) {
        std::memcpy(block.bytes.get(), packed, listSize < n ? listSize : n);
    } else if (!inflater.InflateInto(packed, n, block.bytes.get(), listSize)) {
        reports.Warning(kWarnEaMemory, "", true);
        return {};
    }

    uint32_t crc = 0xFFFFFFFF;
    CrcAccumulate(&crc, block.data(), listSize);
    if (~crc != storedCrc) {
        reports.Warning(kWarnCrc, "", true);
        return {};
    }
    block.size = listSize;
    return block;
}

int WriteEaBlock(uint32_t handle, const uint8_t* block, uint32_t size) {
    if (block == nullptr || size < kListHeaderSize) return 1;
    if (OsSetHandleEaList(handle, block, size) != 0) return 1;
    ConPrintf(" %ld bytes EAs", static_cast<long>(LoadLe32(block)));
    return 0;
}
