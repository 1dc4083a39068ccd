// archive/zipentry.h: a central-directory file header kept in place in memory,
// read at the offsets of the ZIP format. Entries are never copied: every
// module reads them through pointers that stay valid until the archive is
// closed. The whole record (46 bytes plus name, extra field and comment) lies
// inside the directory chunk it was read into.
#pragma once

#include <cstdint>

#include "codec/bytes.h"

constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kSpanSignature = 0x08074B50;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kEndRecordSize = 22;

// The Zip64 extended information extra field (id 0x0001): a header whose
// size, offset or disk field is all ones keeps the real value there, 8 bytes
// for a size or offset and 4 for the disk, in the order of the bits below,
// each only when its own field is all ones. A field of all ones without such
// a block is taken as it is.
constexpr uint16_t kZip64InfoId = 0x0001;
constexpr uint32_t kZip64Uncompressed = 1;
constexpr uint32_t kZip64Compressed = 2;
constexpr uint32_t kZip64Offset = 4;
constexpr uint32_t kZip64Disk = 8;
// The version needed to extract of a member that uses Zip64 values: 4.5.
constexpr uint16_t kZip64VersionNeeded = 45;

// The first block with the id in an extra field, and in *size its data
// bytes, cut to what the field holds; nullptr when there is none.
inline const uint8_t* FindExtraBlock(const uint8_t* extra, uint32_t length, uint16_t id,
                                     uint32_t* size) {
    uint32_t p = 0;
    while (length - p >= 4) {
        const uint16_t blockId = LoadLe16(extra + p);
        const uint32_t blockSize = LoadLe16(extra + p + 2);
        p += 4;
        const uint32_t have = length - p;
        if (blockId == id) {
            *size = blockSize < have ? blockSize : have;
            return extra + p;
        }
        if (blockSize > have) return nullptr;
        p += blockSize;
    }
    return nullptr;
}

// The bytes the Zip64 block needs for the values `marked` leaves to it.
inline uint32_t Zip64BytesFor(uint32_t marked) {
    return ((marked & kZip64Uncompressed) ? 8 : 0) + ((marked & kZip64Compressed) ? 8 : 0) +
           ((marked & kZip64Offset) ? 8 : 0) + ((marked & kZip64Disk) ? 4 : 0);
}

// Whether the extra field's Zip64 block, where it has one, holds every value
// `marked` leaves to it.
inline bool Zip64BlockComplete(const uint8_t* extra, uint32_t length, uint32_t marked) {
    uint32_t size = 0;
    if (marked == 0 || FindExtraBlock(extra, length, kZip64InfoId, &size) == nullptr) return true;
    return size >= Zip64BytesFor(marked);
}

// The value `which` (one of the bits) from the Zip64 block when `marked`
// leaves it there and the block holds it; otherwise `own`, the header's field.
inline uint64_t Zip64Value(const uint8_t* extra, uint32_t length, uint32_t marked,
                           uint32_t which, uint64_t own) {
    if ((marked & which) == 0) return own;
    uint32_t size = 0;
    const uint8_t* block = FindExtraBlock(extra, length, kZip64InfoId, &size);
    const uint32_t at = Zip64BytesFor(marked & (which - 1));
    const uint32_t width = which == kZip64Disk ? 4 : 8;
    if (block == nullptr || size < at + width) return own;
    return width == 4 ? LoadLe32(block + at) : LoadLe64(block + at);
}

struct ZipEntry {
    uint8_t raw[kCentralHeaderSize];  // the fixed part; variable fields follow

    uint32_t Signature() const { return LoadLe32(raw + 0); }
    uint16_t VersionMadeBy() const { return LoadLe16(raw + 4); }
    uint8_t HostSystem() const { return raw[5]; }
    uint16_t VersionNeeded() const { return LoadLe16(raw + 6); }
    uint16_t Flags() const { return LoadLe16(raw + 8); }
    bool Encrypted() const { return (Flags() & 1) != 0; }
    bool HasDescriptor() const { return (Flags() & 8) != 0; }
    // The last byte of a good decryption header: the CRC's high byte, or,
    // with a data descriptor (the CRC was not known when the header was
    // made), the time's high byte.
    uint8_t PasswordCheckByte() const {
        return HasDescriptor() ? static_cast<uint8_t>(Time() >> 8)
                               : static_cast<uint8_t>(Crc() >> 24);
    }
    uint16_t Method() const { return LoadLe16(raw + 10); }
    uint16_t Time() const { return LoadLe16(raw + 12); }
    // Date in the high 16 bits, time in the low 16 bits.
    uint32_t DateTime() const { return LoadLe32(raw + 12); }
    uint32_t Crc() const { return LoadLe32(raw + 16); }
    uint32_t CompressedSize() const { return LoadLe32(raw + 20); }
    uint32_t UncompressedSize() const { return LoadLe32(raw + 24); }
    uint16_t NameLength() const { return LoadLe16(raw + 28); }
    uint16_t ExtraLength() const { return LoadLe16(raw + 30); }
    uint16_t CommentLength() const { return LoadLe16(raw + 32); }
    uint16_t DiskStart() const { return LoadLe16(raw + 34); }
    uint16_t InternalAttributes() const { return LoadLe16(raw + 36); }
    uint32_t ExternalAttributes() const { return LoadLe32(raw + 38); }
    uint32_t LocalHeaderOffset() const { return LoadLe32(raw + 42); }
    // The values whose fields are all ones (kZip64... bits).
    uint32_t Zip64Marked() const {
        return (UncompressedSize() == 0xFFFFFFFF ? kZip64Uncompressed : 0) |
               (CompressedSize() == 0xFFFFFFFF ? kZip64Compressed : 0) |
               (LocalHeaderOffset() == 0xFFFFFFFF ? kZip64Offset : 0) |
               (DiskStart() == 0xFFFF ? kZip64Disk : 0);
    }
    // The sizes, the offset and the disk with the Zip64 block's values
    // where the header leaves them to it.
    uint64_t UncompressedSize64() const {
        return Zip64Value(Extra(), ExtraLength(), Zip64Marked(), kZip64Uncompressed,
                          UncompressedSize());
    }
    uint64_t CompressedSize64() const {
        return Zip64Value(Extra(), ExtraLength(), Zip64Marked(), kZip64Compressed,
                          CompressedSize());
    }
    uint64_t LocalHeaderOffset64() const {
        return Zip64Value(Extra(), ExtraLength(), Zip64Marked(), kZip64Offset,
                          LocalHeaderOffset());
    }
    uint32_t DiskStart32() const {
        return static_cast<uint32_t>(
            Zip64Value(Extra(), ExtraLength(), Zip64Marked(), kZip64Disk, DiskStart()));
    }
    // Whether a Zip64 block, where the header has one, holds every value the
    // header leaves to it.
    bool Zip64Complete() const { return Zip64BlockComplete(Extra(), ExtraLength(), Zip64Marked()); }
    const char* Name() const { return reinterpret_cast<const char*>(raw + kCentralHeaderSize); }
    const uint8_t* Extra() const { return raw + kCentralHeaderSize + NameLength(); }
    uint32_t TotalLength() const {
        return kCentralHeaderSize + NameLength() + ExtraLength() + CommentLength();
    }
    // The file attributes: only the low byte when internal bit 2 is set (the
    // upper bytes then belong to the authenticity tally), else all 32 bits.
    uint32_t FileAttributes() const {
        return (InternalAttributes() & 4) ? (ExternalAttributes() & 0xFF) : ExternalAttributes();
    }
};
static_assert(sizeof(ZipEntry) == kCentralHeaderSize);
