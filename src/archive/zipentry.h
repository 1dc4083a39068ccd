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

struct ZipEntry {
    uint8_t raw[kCentralHeaderSize];  // the fixed part; variable fields follow

    uint32_t Signature() const { return LoadLe32(raw + 0); }
    uint16_t VersionMadeBy() const { return LoadLe16(raw + 4); }
    uint8_t HostSystem() const { return raw[5]; }
    uint16_t VersionNeeded() const { return LoadLe16(raw + 6); }
    uint16_t Flags() const { return LoadLe16(raw + 8); }
    bool Encrypted() const { return (Flags() & 1) != 0; }
    bool HasDescriptor() const { return (Flags() & 8) != 0; }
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
