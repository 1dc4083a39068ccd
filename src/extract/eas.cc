// extract/eas.cc: OS/2 extended attributes carried in the local extra field.
// The block is recognised only as the first block of the field:
//   0  ID 0x0009            2  data size (10 + packed length)
//   4  list size (bytes)    8  compression type (0 stored, else deflated)
//   10 CRC-32 of the list   14 packed data
// The list is an OS/2 FEA2LIST: cbList (u32, the whole list's length), then
// FEA2 entries: oNextEntryOffset u32 (0 on the last entry), fEA u8, cbName
// u8, cbValue u16, szName[cbName + 1] (NUL-terminated), value[cbValue]. All
// little-endian. The whole list is checked before any entry is attached.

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
constexpr uint32_t kEntryHeaderSize = 8;  // oNextEntryOffset, fEA, cbName, cbValue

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

int CountEaEntries(const uint8_t* list, uint32_t size) {
    if (list == nullptr || size < kListHeaderSize) return -1;
    const uint32_t cbList = LoadLe32(list);
    if (cbList < kListHeaderSize || cbList > size) return -1;
    int count = 0;
    for (uint32_t at = kListHeaderSize; at < cbList;) {
        if (cbList - at < kEntryHeaderSize) return -1;
        const uint32_t next = LoadLe32(list + at);
        const uint32_t cbName = list[at + 5];
        const uint32_t cbValue = LoadLe16(list + at + 6);
        const uint32_t length = kEntryHeaderSize + cbName + 1 + cbValue;
        if (cbName == 0 || length > cbList - at) return -1;
        const uint8_t* name = list + at + kEntryHeaderSize;
        if (name[cbName] != 0 || std::memchr(name, 0, cbName) != nullptr) return -1;
        ++count;
        if (next == 0) break;
        if (next < length || next > cbList - at) return -1;
        at += next;
        if (at == cbList) return -1;  // an offset that leads past the last entry
    }
    return count;
}

uint32_t AttachEaList(uint32_t handle, const uint8_t* list, uint32_t size) {
    const int count = CountEaEntries(list, size);
    if (count < 0) return 1;
    for (uint32_t at = kListHeaderSize; count > 0;) {
        const uint32_t next = LoadLe32(list + at);
        const uint32_t cbName = list[at + 5];
        const uint32_t cbValue = LoadLe16(list + at + 6);
        const char* name = reinterpret_cast<const char*>(list + at + kEntryHeaderSize);
        const uint8_t* value = list + at + kEntryHeaderSize + cbName + 1;
        // A name or value the system refuses is skipped; an object that takes
        // no extended attributes at all fails the list.
        if (Os().SetHandleEa(handle, name, value, cbValue) == kEaFailed) return 1;
        if (next == 0) break;
        at += next;
    }
    return 0;
}

int WriteEaBlock(uint32_t handle, const uint8_t* block, uint32_t size) {
    if (block == nullptr || size < kListHeaderSize) return 1;
    if (AttachEaList(handle, block, size) != 0) return 1;
    ConPrintf(" %ld bytes EAs", static_cast<long>(LoadLe32(block)));
    return 0;
}
