// archive/elfimage.cc: the extent of an ELF image. Offsets and sizes come
// from the file's own headers, so every sum saturates instead of wrapping,
// and entries are read only as far as the file holds them.
#include "archive/elfimage.h"

#include "codec/bytes.h"

namespace {

constexpr uint32_t kElfHeaderSize = 64;
constexpr uint32_t kProgramHeaderSize = 56;
constexpr uint32_t kSectionHeaderSize = 64;
constexpr uint32_t kNoBits = 8;           // a section without file bytes (.bss)
constexpr uint16_t kMoreSegments = 0xFFFF;  // the count is in section 0's sh_info

uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }

uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t Multiply(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }

// Calls take(entry) for each entry of a table that the file holds, reading
// several at once; stops at the first that cannot be read. Entries shorter
// than `need` bytes cannot be understood and are not read.
template <typename Take>
void EachEntry(ImageReader& reader, uint64_t offset, uint64_t count, uint32_t size, uint32_t need,
               Take take) {
    if (size < need) return;
    uint8_t block[4096];
    uint32_t perRead = size <= sizeof block ? uint32_t(sizeof block / size) : 1;
    for (uint64_t i = 0; i < count;) {
        uint32_t n = count - i < perRead ? uint32_t(count - i) : perRead;
        uint32_t bytes = n * size <= sizeof block ? n * size : need;
        uint64_t at = Add(offset, Multiply(i, size));
        if (at == UINT64_MAX || !reader.ReadAt(at, block, bytes)) return;
        for (uint32_t k = 0; k < n; ++k) take(block + uint64_t(k) * size);
        i += n;
    }
}

}  // namespace

uint64_t ElfImageEnd(ImageReader& reader) {
    uint8_t h[kElfHeaderSize];
    if (!reader.ReadAt(0, h, sizeof h)) return 0;
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return 0;
    if (h[4] != 2 || h[5] != 1) return 0;  // 64-bit, little-endian only

    uint64_t programOffset = LoadLe64(h + 32);
    uint64_t sectionOffset = LoadLe64(h + 40);
    uint32_t programSize = LoadLe16(h + 54);
    uint64_t programCount = LoadLe16(h + 56);
    uint32_t sectionSize = LoadLe16(h + 58);
    uint64_t sectionCount = LoadLe16(h + 60);

    // Counts too large for the header live in the first section header.
    if (sectionOffset != 0 && (sectionCount == 0 || programCount == kMoreSegments)) {
        uint8_t first[kSectionHeaderSize];
        if (sectionSize >= kSectionHeaderSize && reader.ReadAt(sectionOffset, first, sizeof first)) {
            if (sectionCount == 0) sectionCount = LoadLe64(first + 32);
            if (programCount == kMoreSegments) programCount = LoadLe32(first + 44);
        }
    }

    uint64_t end = Max(kElfHeaderSize, LoadLe16(h + 52));
    if (programCount != 0) end = Max(end, Add(programOffset, Multiply(programCount, programSize)));
    if (sectionOffset != 0) end = Max(end, Add(sectionOffset, Multiply(sectionCount, sectionSize)));
    EachEntry(reader, programOffset, programCount, programSize, kProgramHeaderSize,
              [&](const uint8_t* p) { end = Max(end, Add(LoadLe64(p + 8), LoadLe64(p + 32))); });
    if (sectionOffset != 0) {
        EachEntry(reader, sectionOffset, sectionCount, sectionSize, kSectionHeaderSize,
                  [&](const uint8_t* s) {
                      if (LoadLe32(s + 4) != kNoBits) end = Max(end, Add(LoadLe64(s + 24), LoadLe64(s + 32)));
                  });
    }
    return end;
}
