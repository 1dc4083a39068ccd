// mksfx/format.h: where the fields lie that mksfx reads and rewrites, beyond
// the central header's accessors (archive/zipentry.h): the local header, the
// end record, the Zip64 end record, its locator and the Zip64 extra field.
// Positions count from the record's signature; every value is little-endian.
#pragma once

#include <cstdint>

#include "codec/bytes.h"

// A 16- or 32-bit field holding all ones says "the value is in a Zip64
// record or field". A value that does not fit below the marker goes there.
constexpr uint16_t kMarker16 = 0xFFFF;
constexpr uint32_t kMarker32 = 0xFFFFFFFF;

// General-purpose flag bit 3: sizes and CRC-32 follow the data in a
// descriptor (its signature is optional and not counted here).
constexpr uint16_t kFlagDescriptor = 8;
// General-purpose flag bit 11: the name is UTF-8.
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint32_t kDescriptorSize = 12;  // CRC-32 and two 4-byte sizes (8-byte with Zip64)

// Local header.
constexpr uint32_t kLocalFlags = 6;
constexpr uint32_t kLocalCrc = 14;
constexpr uint32_t kLocalCompressedSize = 18;
constexpr uint32_t kLocalUncompressedSize = 22;
constexpr uint32_t kLocalNameLength = 26;
constexpr uint32_t kLocalExtraLength = 28;

// Central header fields written here (reads go through ZipEntry).
constexpr uint32_t kCentralHostByte = 5;
constexpr uint32_t kCentralFlags = 8;
constexpr uint32_t kCentralVersionNeeded = 6;
constexpr uint32_t kCentralExtraLength = 30;
constexpr uint32_t kCentralInternalAttributes = 36;
constexpr uint32_t kCentralLocalOffset = 42;

// End of central directory record (22 bytes, then the comment).
constexpr uint32_t kEndThisDisk = 4;
constexpr uint32_t kEndDirectoryDisk = 6;
constexpr uint32_t kEndDiskEntries = 8;
constexpr uint32_t kEndEntries = 10;
constexpr uint32_t kEndDirectorySize = 12;
constexpr uint32_t kEndDirectoryOffset = 16;
constexpr uint32_t kEndCommentLength = 20;
// The end record lies within its own bytes plus the longest comment.
constexpr uint32_t kMaxCommentLength = 0xFFFF;

// Zip64 end of central directory record: 56 bytes, then an extensible data
// sector. Its size field counts everything after the first 12 bytes.
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64EndSize = 56;
constexpr uint32_t kZip64EndLeadSize = 12;
constexpr uint32_t kZip64EndRecordSize = 4;
constexpr uint32_t kZip64EndVersionMadeBy = 12;
constexpr uint32_t kZip64EndVersionNeeded = 14;
constexpr uint32_t kZip64EndThisDisk = 16;
constexpr uint32_t kZip64EndDirectoryDisk = 20;
constexpr uint32_t kZip64EndDiskEntries = 24;
constexpr uint32_t kZip64EndEntries = 32;
constexpr uint32_t kZip64EndDirectorySize = 40;
constexpr uint32_t kZip64EndDirectoryOffset = 48;

// Zip64 end of central directory locator: right in front of the end record.
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kLocatorEndDisk = 4;
constexpr uint32_t kLocatorEndOffset = 8;
constexpr uint32_t kLocatorTotalDisks = 16;

// Extra fields: blocks of a 2-byte id, a 2-byte data size and the data.
constexpr uint32_t kExtraBlockHeaderSize = 4;
constexpr uint32_t kMaxExtraLength = 0xFFFF;
// The Zip64 extended information block holds, in this order and each only
// when the header's own field is the marker: the uncompressed size, the
// compressed size, the local header offset (8 bytes each) and the disk
// number (4 bytes).
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kZip64FieldSize = 8;
constexpr uint32_t kZip64DiskFieldSize = 4;

// "Version needed to extract" of an entry that uses Zip64 fields: 4.5.
constexpr uint8_t kZip64Version = 45;
