// mksfx/layout.cc: the archive checks and the offset move.
//
// The stub reads every stored position as an absolute position in its own
// file and knows nothing of archives split over several files. So the archive
// is rebuilt behind the stub: its local headers and data are copied byte for
// byte, and every stored position is moved by the same amount: the end
// record's central-directory offset and each central header's local-header
// offset, and in a Zip64 archive the Zip64 end record's directory offset, the
// locator's position of that record and the local-header offsets that Zip64
// extra fields hold. Local headers hold no positions (their Zip64 fields hold
// sizes only), nor do data descriptors. A position that no longer fits below
// the 32-bit marker goes to a Zip64 field or record, made where the archive
// has none. Everything the stub would stumble over is refused here, before a
// byte is written.
//
// Where the archive proper starts: the end record (the Zip64 end record in a
// Zip64 archive) says how large the central directory is and where it starts
// counting from the archive's first byte, and the directory ends where that
// record begins, so the first byte lies at record position - directory size -
// directory offset. Bytes in front of it (another program, an old stub) are
// dropped. Bytes between that start and the first local header are not
// referenced by the directory either (a spanning marker, or an old stub of an
// archive whose offsets were already made absolute), so the copy begins at
// the first local header. Bytes behind the archive comment are dropped too.
//
// Where the Zip64 end record lies: its locator, right in front of the end
// record, gives the record's position counting from the archive's first
// byte, which is not known yet when something lies in front of the archive.
// The record lies right in front of the locator, so it is taken there when it
// is 56 bytes long (every usual writer makes it so), else at the locator's
// position counted from the start of the file.

#include "mksfx/layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/av_record.h"
#include "archive/entry_name.h"
#include "archive/zipfile.h"
#include "mksfx/format.h"

namespace {

constexpr uint64_t kEndSearchSpan = kEndRecordSize + kMaxCommentLength;
// Names in messages are cut to this many bytes.
constexpr size_t kShownNameLength = 80;
// Internal file attributes: bit 1 marks the entry for the authenticity
// record; with bit 2 its tally takes the external attributes, not the date.
constexpr uint16_t kInternalMarked = 2;
constexpr uint16_t kInternalTallyAttributes = 4;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string SystemFailure(const char* what) {
    return Format("cannot read %s: %s", what, std::strerror(errno));
}

const ZipEntry* AsEntry(const uint8_t* header) { return reinterpret_cast<const ZipEntry*>(header); }

// The entry's name for messages, cut short and with control bytes shown as '?'.
std::string EntryName(const uint8_t* header) {
    std::string name(AsEntry(header)->Name(),
                     std::min<size_t>(AsEntry(header)->NameLength(), kShownNameLength));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

uint64_t AddCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A block of an extra field: where it starts (nullptr: not found), the data
// size it claims, and whether that size stays inside the field.
struct ExtraBlock {
    const uint8_t* at = nullptr;
    uint32_t size = 0;
    bool whole = false;
};

// The first block with `id` in the extra field of `length` bytes at `extra`.
// A block whose size runs past the field ends the walk, as in the stub's
// tally, after its id has been looked at.
ExtraBlock FindExtraBlock(const uint8_t* extra, uint32_t length, uint16_t id) {
    while (length >= kExtraBlockHeaderSize) {
        const uint32_t size = LoadLe16(extra + 2);
        const bool whole = kExtraBlockHeaderSize + size <= length;
        if (LoadLe16(extra) == id) return {extra, size, whole};
        if (!whole) break;
        extra += kExtraBlockHeaderSize + size;
        length -= kExtraBlockHeaderSize + size;
    }
    return {};
}

// True when the central extra field of the header at `header` holds a block
// with id 7.
bool HasAvRecord(const uint8_t* header) {
    const ZipEntry* e = AsEntry(header);
    return FindExtraBlock(e->Extra(), e->ExtraLength(), kAvBlockId).at != nullptr;
}

// The archive as its end records describe it.
struct ArchiveEnd {
    uint64_t endPosition = 0;       // of the end record in the file
    std::vector<uint8_t> end;       // the end record and the comment
    // A Zip64 archive's records as read; empty in other archives.
    std::vector<uint8_t> zip64End;  // extensible data included
    std::vector<uint8_t> locator;
    uint64_t zip64Position = 0;     // of the Zip64 end record in the file
    // The values in effect, from the Zip64 end record where there is one.
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;   // counted from the archive's first byte
    uint64_t start = 0;             // the archive's first byte in the file

    bool Zip64() const { return !zip64End.empty(); }
};

// One central header as read.
struct Entry {
    uint32_t index = 0;             // in directory order, from 0
    uint32_t at = 0;                // the header's position in the directory
    uint64_t localOffset = 0;       // counted from the archive's first byte
    uint64_t compressedSize = 0;
    uint64_t end = 0;               // one past the member's last byte (at least)
    // The Zip64 extra block: its position in the header (0: none, or one
    // that runs past the extra field), how many 8-byte sizes it holds in
    // front of the place of the local header offset, and where it holds that
    // offset (0: the header's own field holds it).
    uint32_t zip64Block = 0;
    uint32_t zip64Sizes = 0;
    uint32_t offsetField = 0;
};

// The end record: the occurrence of its signature nearest the end of the
// file with all 22 bytes inside it, the one the stub finds too, and the
// comment behind it.
std::string FindEndRecord(int fd, uint64_t fileSize, ArchiveEnd* archive) {
    if (fileSize < kEndRecordSize) return "not a ZIP archive (too small for an end record)";
    uint64_t span = std::min(fileSize, kEndSearchSpan);
    uint64_t spanStart = fileSize - span;
    std::vector<uint8_t> buffer(span);
    if (!ReadAt(fd, spanStart, buffer.data(), span)) return SystemFailure("the archive");
    uint64_t at = span - kEndRecordSize + 1;
    do {
        --at;
    } while (at > 0 && LoadLe32(buffer.data() + at) != kEndSignature);
    if (LoadLe32(buffer.data() + at) != kEndSignature)
        return "not a ZIP archive (no end of central directory record)";

    const uint8_t* end = buffer.data() + at;
    const uint16_t commentLength = LoadLe16(end + kEndCommentLength);
    archive->endPosition = spanStart + at;
    if (archive->endPosition + kEndRecordSize + commentLength > fileSize)
        return "the archive is truncated (its comment runs past the end of the file)";
    archive->end.assign(end, end + kEndRecordSize + commentLength);
    return "";
}

// A Zip64 archive: the locator right in front of the end record, and the
// Zip64 end record, which ends where the locator begins (see the top).
std::string FindZip64End(int fd, ArchiveEnd* archive) {
    if (archive->endPosition < kZip64LocatorSize) return "";
    const uint64_t locatorPosition = archive->endPosition - kZip64LocatorSize;
    uint8_t locator[kZip64LocatorSize];
    if (!ReadAt(fd, locatorPosition, locator, sizeof locator) ||
        LoadLe32(locator) != kZip64LocatorSignature)
        return "";
    archive->locator.assign(locator, locator + sizeof locator);

    const uint64_t stated = LoadLe64(locator + kLocatorEndOffset);
    for (uint64_t position : {locatorPosition - kZip64EndSize, stated}) {
        uint8_t record[kZip64EndSize];
        if (locatorPosition < kZip64EndSize || position > locatorPosition - kZip64EndSize ||
            !ReadAt(fd, position, record, sizeof record) ||
            LoadLe32(record) != kZip64EndSignature ||
            LoadLe64(record + kZip64EndRecordSize) !=
                locatorPosition - position - kZip64EndLeadSize)
            continue;
        archive->zip64End.resize(locatorPosition - position);
        if (!ReadAt(fd, position, archive->zip64End.data(), archive->zip64End.size()))
            return SystemFailure("the Zip64 end record");
        archive->zip64Position = position;
        return "";
    }
    return "the Zip64 end record is not where its locator says";
}

// The values in effect; refuses what the stub cannot read.
std::string ReadEndValues(ArchiveEnd* archive) {
    const uint8_t* end = archive->end.data();
    uint64_t thisDisk = LoadLe16(end + kEndThisDisk);
    uint64_t directoryDisk = LoadLe16(end + kEndDirectoryDisk);
    uint64_t diskEntries = LoadLe16(end + kEndDiskEntries);
    uint64_t entries = LoadLe16(end + kEndEntries);
    uint64_t directorySize = LoadLe32(end + kEndDirectorySize);
    uint64_t directoryOffset = LoadLe32(end + kEndDirectoryOffset);
    if (archive->Zip64()) {
        const uint8_t* locator = archive->locator.data();
        const uint8_t* record = archive->zip64End.data();
        if (LoadLe32(locator + kLocatorEndDisk) != 0 || LoadLe32(locator + kLocatorTotalDisks) > 1)
            return "split or spanned archives are not supported";
        thisDisk = LoadLe32(record + kZip64EndThisDisk);
        directoryDisk = LoadLe32(record + kZip64EndDirectoryDisk);
        diskEntries = LoadLe64(record + kZip64EndDiskEntries);
        entries = LoadLe64(record + kZip64EndEntries);
        directorySize = LoadLe64(record + kZip64EndDirectorySize);
        directoryOffset = LoadLe64(record + kZip64EndDirectoryOffset);
    } else if (thisDisk == kMarker16 || directoryDisk == kMarker16 || diskEntries == kMarker16 ||
               entries == kMarker16 || directorySize == kMarker32 ||
               directoryOffset == kMarker32) {
        return "the end record leaves values to a Zip64 end record, which the archive lacks";
    }
    if (thisDisk != 0 || directoryDisk != 0 || diskEntries != entries)
        return "split or spanned archives are not supported";
    if (entries > kMaxEntries)
        return Format("too many entries: %llu (at most %u)",
                      static_cast<unsigned long long>(entries), kMaxEntries);
    archive->entries = entries;
    archive->directorySize = directorySize;
    archive->directoryOffset = directoryOffset;
    return "";
}

// Where the archive starts: the central directory ends where the (Zip64) end
// record begins.
std::string PlaceArchive(ArchiveEnd* archive) {
    const uint64_t directoryEnd =
        archive->Zip64() ? archive->zip64Position : archive->endPosition;
    if (archive->directorySize > directoryEnd ||
        archive->directoryOffset > directoryEnd - archive->directorySize)
        return "the central directory lies outside the file";
    archive->start = directoryEnd - archive->directorySize - archive->directoryOffset;
    return "";
}

// The values that the central header at `header` leaves to its Zip64 extra
// block, each marked by its own field holding all ones: the compressed size,
// the local header offset and *disk. Notes the block's layout in *entry.
std::string ReadZip64Fields(const uint8_t* header, uint32_t index, Entry* entry,
                            uint32_t* disk) {
    const ZipEntry* e = AsEntry(header);
    const bool uncompressed = e->UncompressedSize() == kMarker32;
    const bool compressed = e->CompressedSize() == kMarker32;
    const bool offset = e->LocalHeaderOffset() == kMarker32;
    const bool diskMarked = e->DiskStart() == kMarker16;
    const ExtraBlock block = FindExtraBlock(e->Extra(), e->ExtraLength(), kZip64ExtraId);
    if (block.whole) entry->zip64Block = static_cast<uint32_t>(block.at - header);
    const uint32_t needed = kZip64FieldSize * (uncompressed + compressed + offset) +
                            (diskMarked ? kZip64DiskFieldSize : 0);
    if (needed == 0) return "";
    if (entry->zip64Block == 0)
        return Format("entry %u (%s): its header leaves values to a Zip64 extra field, which is "
                      "missing or runs past the extra field",
                      index + 1, EntryName(header).c_str());
    if (block.size < needed)
        return Format("entry %u (%s): its Zip64 extra field is too short for the values its "
                      "header leaves to it",
                      index + 1, EntryName(header).c_str());
    const uint8_t* field = block.at + kExtraBlockHeaderSize;
    if (uncompressed) {
        field += kZip64FieldSize;
        ++entry->zip64Sizes;
    }
    if (compressed) {
        entry->compressedSize = LoadLe64(field);
        field += kZip64FieldSize;
        ++entry->zip64Sizes;
    }
    if (offset) {
        entry->offsetField = static_cast<uint32_t>(field - header);
        entry->localOffset = LoadLe64(field);
        field += kZip64FieldSize;
    }
    if (diskMarked) *disk = LoadLe32(field);
    return "";
}

// The central header at `header` (at most `room` bytes of directory left):
// complete, readable by the stub, its compressed size and local header offset.
std::string ReadCentralHeader(const uint8_t* header, uint64_t room, uint32_t index,
                              uint64_t entries, Entry* entry) {
    const ZipEntry* e = AsEntry(header);
    if (room < kCentralHeaderSize || e->Signature() != kCentralSignature ||
        e->TotalLength() > room)
        return Format("the central directory does not hold the %llu entries it announces "
                      "(entry %u is missing or cut short)",
                      static_cast<unsigned long long>(entries), index + 1);
    entry->localOffset = e->LocalHeaderOffset();
    entry->compressedSize = e->CompressedSize();
    uint32_t disk = e->DiskStart();
    std::string refused = ReadZip64Fields(header, index, entry, &disk);
    if (!refused.empty()) return refused;
    if (disk != 0) return "split or spanned archives are not supported";
    if (e->TotalLength() > kMaxChunk)
        return Format("entry %u (%s): central header longer than %u bytes", index + 1,
                      EntryName(header).c_str(), kMaxChunk);
    return "";
}

// The entry's local header: inside the archive's data, with its signature
// and the CRC-32 the stub compares. Sets the end of the member's bytes: local
// header, name, extra field, data and, with bit 3, at least a data
// descriptor's crc and 4-byte sizes (the longer name where the two headers
// disagree, as the stub counts the central one).
std::string CheckLocalHeader(int fd, const ArchiveEnd& archive, const uint8_t* header,
                             uint32_t index, Entry* entry) {
    const ZipEntry* e = AsEntry(header);
    const uint64_t local = entry->localOffset;
    uint8_t lh[kLocalHeaderSize];
    if (archive.directoryOffset < kLocalHeaderSize ||
        local > archive.directoryOffset - kLocalHeaderSize ||
        !ReadAt(fd, archive.start + local, lh, kLocalHeaderSize) ||
        LoadLe32(lh) != kLocalSignature)
        return Format("entry %u (%s): its local header offset does not point at a local header",
                      index + 1, EntryName(header).c_str());
    const uint16_t flags = LoadLe16(lh + kLocalFlags);
    if ((flags & kFlagDescriptor) == 0 && LoadLe32(lh + kLocalCrc) != e->Crc())
        return Format("entry %u (%s): local header and central header disagree on the CRC-32",
                      index + 1, EntryName(header).c_str());
    const uint64_t nameLength =
        std::max<uint64_t>(LoadLe16(lh + kLocalNameLength), e->NameLength());
    const bool descriptor = ((flags | e->Flags()) & kFlagDescriptor) != 0;
    const uint64_t headers = local + kLocalHeaderSize + nameLength +
                             LoadLe16(lh + kLocalExtraLength) + (descriptor ? kDescriptorSize : 0);
    entry->end = AddCapped(headers, entry->compressedSize);
    return "";
}

// Every central header and its local header, in directory order.
std::string ReadEntries(int fd, const ArchiveEnd& archive, const std::vector<uint8_t>& directory,
                        std::vector<Entry>* entries) {
    entries->resize(archive.entries);
    size_t p = 0;
    for (uint32_t i = 0; i < archive.entries; ++i) {
        Entry& entry = (*entries)[i];
        const uint8_t* header = directory.data() + p;
        std::string refused =
            ReadCentralHeader(header, directory.size() - p, i, archive.entries, &entry);
        if (refused.empty()) refused = CheckLocalHeader(fd, archive, header, i, &entry);
        if (!refused.empty()) return refused;
        entry.index = i;
        entry.at = static_cast<uint32_t>(p);
        p += AsEntry(header)->TotalLength();
    }
    return "";
}

// Members that share bytes (many entries for one member's data, or data that
// cover the next member) would make the stub write far more than the archive
// holds; it refuses them, and so does this.
std::string CheckOverlaps(const ArchiveEnd& archive, const std::vector<uint8_t>& directory,
                          std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.localOffset < b.localOffset; });
    auto name = [&](const Entry& e) { return EntryName(directory.data() + e.at); };
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (k + 1 < entries.size() && e.end > entries[k + 1].localOffset) {
            const Entry& next = entries[k + 1];
            return Format("entries %u (%s) and %u (%s) share bytes of the archive "
                          "(overlapping members, as in a zip bomb)",
                          e.index + 1, name(e).c_str(), next.index + 1, name(next).c_str());
        }
        if (e.end > archive.directoryOffset)
            return Format("entry %u (%s): its data run into the central directory", e.index + 1,
                          name(e).c_str());
    }
    return "";
}

// True when an entry's name would be read as code page 437 once its host
// byte is 0 although it was not before: a name from a host that does not
// write that code page, not marked UTF-8, and UTF-8 with bytes from 0x80 up.
bool NameTurnsCp437(const ZipEntry* e) {
    if (HostUsesCp437(e->HostSystem()) || (e->Flags() & kFlagUtf8) != 0) return false;
    const uint8_t* name = reinterpret_cast<const uint8_t*>(e->Name());
    const uint32_t n = e->NameLength();
    return std::any_of(name, name + n, [](uint8_t c) { return c >= 0x80; }) &&
           IsValidUtf8(name, n);
}

// Authenticity marking. For every entry it sets bit 1 (value 2) of the
// internal file attributes and puts 0 in the host byte of "version made by"
// (only entries of host 0 count as marked), and it appends one id-7 block to
// the central extra field of the first entry. Nothing else changes: names,
// sizes, CRC-32 values, dates, external attributes and the local headers stay
// as they were. One consequence for other unzip programs: with host 0 they
// read the external attributes as DOS attributes only, so Unix permissions
// stored in the upper 16 bits are no longer applied on extraction.
//
// The record binds the entries through their tally: the sum, wrapping at 32
// bits, of each entry's CRC-32 plus its external attributes (internal bit 2
// set) or its date-time word (offset 12 of the central header).
//
// Host 0 also tells readers that a name without flag bit 11 is code page
// 437. A name from another host that did not mean that (a Unix archiver
// stores the file system's bytes, UTF-8 today) and that is UTF-8 with bytes
// from 0x80 up is marked UTF-8 (bit 11) in its central header, and its local
// header's flags are listed in *utf8Locals (local header offsets, counted
// from the archive's first byte) for the writer to mark as well.
std::string MarkDirectory(const MarkRequest& mark, const std::vector<Entry>& list,
                          std::vector<uint8_t>* directory, std::vector<uint64_t>* utf8Locals) {
    const uint32_t entries = static_cast<uint32_t>(list.size());
    if (mark.maker[0] == '\0') return "--maker needs a non-empty text";
    if (entries == 0) return "the archive has no entries to mark";

    uint32_t sum = 0;
    size_t p = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* h = directory->data() + p;
        if (HasAvRecord(h))
            return Format("entry %u (%s) already carries an authenticity record", i + 1,
                          EntryName(h).c_str());
        const uint16_t internal = AsEntry(h)->InternalAttributes() | kInternalMarked;
        StoreLe16(h + kCentralInternalAttributes, internal);
        if (NameTurnsCp437(AsEntry(h))) {
            StoreLe16(h + kCentralFlags, AsEntry(h)->Flags() | kFlagUtf8);
            utf8Locals->push_back(list[i].localOffset);
        }
        h[kCentralHostByte] = 0;
        const ZipEntry* e = AsEntry(h);
        sum += e->Crc() +
               ((internal & kInternalTallyAttributes) ? e->ExternalAttributes() : e->DateTime());
        p += e->TotalLength();
    }

    std::vector<uint8_t> record = BuildAvRecord(sum, mark.maker, mark.further);
    if (record.size() < kExtraBlockHeaderSize || LoadLe16(record.data()) != kAvBlockId)
        return "cannot build the authenticity record (text too long or holding control characters)";

    // The block goes at the end of the first entry's extra field, just
    // before its file comment.
    const ZipEntry* first = AsEntry(directory->data());
    uint32_t extraLength = first->ExtraLength() + static_cast<uint32_t>(record.size());
    if (extraLength > kMaxExtraLength || first->TotalLength() + record.size() > kMaxChunk)
        return "the first entry's extra field has no room for the authenticity record";
    size_t at = kCentralHeaderSize + first->NameLength() + first->ExtraLength();
    directory->insert(directory->begin() + static_cast<ptrdiff_t>(at), record.begin(),
                      record.end());
    StoreLe16(directory->data() + kCentralExtraLength, static_cast<uint16_t>(extraLength));
    return "";
}

// Appends the central header of `entry` to *out with its local header
// offset set to `local`: in the Zip64 field that holds it, else in the
// header's own field where it fits below the marker, else in a Zip64 field
// added for it: behind the sizes of the entry's Zip64 block, or as a new
// block at the start of the extra field, where every reader's walk finds it.
std::string AppendMovedHeader(const uint8_t* header, const Entry& entry, uint64_t local,
                              std::vector<uint8_t>* out) {
    const ZipEntry* e = AsEntry(header);
    const size_t at = out->size();
    out->insert(out->end(), header, header + e->TotalLength());
    if (entry.offsetField != 0) {
        StoreLe64(out->data() + at + entry.offsetField, local);
        return "";
    }
    if (local < kMarker32) {
        StoreLe32(out->data() + at + kCentralLocalOffset, static_cast<uint32_t>(local));
        return "";
    }

    uint8_t block[kExtraBlockHeaderSize + kZip64FieldSize];
    StoreLe16(block, kZip64ExtraId);
    StoreLe16(block + 2, kZip64FieldSize);
    StoreLe64(block + kExtraBlockHeaderSize, local);
    const bool grow = entry.zip64Block != 0;
    const uint8_t* added = grow ? block + kExtraBlockHeaderSize : block;
    const uint32_t length = grow ? kZip64FieldSize : sizeof block;
    const uint32_t where = grow ? entry.zip64Block + kExtraBlockHeaderSize +
                                      kZip64FieldSize * entry.zip64Sizes
                                : kCentralHeaderSize + e->NameLength();
    if (e->ExtraLength() + length > kMaxExtraLength || e->TotalLength() + length > kMaxChunk)
        return Format("entry %u (%s): its extra field has no room for the Zip64 local header "
                      "offset the output needs",
                      entry.index + 1, EntryName(header).c_str());
    out->insert(out->begin() + static_cast<ptrdiff_t>(at + where), added, added + length);
    uint8_t* h = out->data() + at;
    if (grow) {
        uint8_t* size = h + entry.zip64Block + 2;
        StoreLe16(size, static_cast<uint16_t>(LoadLe16(size) + kZip64FieldSize));
    }
    StoreLe16(h + kCentralExtraLength, static_cast<uint16_t>(e->ExtraLength() + length));
    StoreLe32(h + kCentralLocalOffset, kMarker32);
    h[kCentralVersionNeeded] = std::max(h[kCentralVersionNeeded], kZip64Version);
    return "";
}

// The central directory with every local header offset moved so that the
// copy of the byte at archive offset `firstLocal` lands at `dataStart` of the
// output. Bytes after the last entry (none in archives made by the usual
// tools) stay as they are.
std::string MoveDirectory(const std::vector<uint8_t>& directory, const std::vector<Entry>& entries,
                          uint64_t firstLocal, uint64_t dataStart, std::vector<uint8_t>* moved) {
    moved->reserve(directory.size());
    size_t used = 0;
    for (const Entry& e : entries) {
        const uint8_t* header = directory.data() + e.at;
        std::string refused =
            AppendMovedHeader(header, e, e.localOffset - firstLocal + dataStart, moved);
        if (!refused.empty()) return refused;
        used = e.at + AsEntry(header)->TotalLength();
    }
    moved->insert(moved->end(), directory.begin() + static_cast<ptrdiff_t>(used), directory.end());
    return "";
}

// Stores a moved position or size in a 32-bit field of the end record: the
// marker where it does not fit. A field that holds the marker keeps it, its
// value being in the Zip64 end record.
void StoreEndField(uint8_t* field, uint64_t value) {
    if (LoadLe32(field) == kMarker32) return;
    StoreLe32(field, value < kMarker32 ? static_cast<uint32_t>(value) : kMarker32);
}

// A Zip64 end record of an archive on one disk; the directory's size and
// offset are filled in by the caller.
std::vector<uint8_t> NewZip64End(uint64_t entries) {
    std::vector<uint8_t> record(kZip64EndSize, 0);
    StoreLe32(record.data(), kZip64EndSignature);
    StoreLe64(record.data() + kZip64EndRecordSize, kZip64EndSize - kZip64EndLeadSize);
    StoreLe16(record.data() + kZip64EndVersionMadeBy, kZip64Version);
    StoreLe16(record.data() + kZip64EndVersionNeeded, kZip64Version);
    StoreLe64(record.data() + kZip64EndDiskEntries, entries);
    StoreLe64(record.data() + kZip64EndEntries, entries);
    return record;
}

std::vector<uint8_t> NewLocator() {
    std::vector<uint8_t> locator(kZip64LocatorSize, 0);
    StoreLe32(locator.data(), kZip64LocatorSignature);
    StoreLe32(locator.data() + kLocatorTotalDisks, 1);
    return locator;
}

// What follows the central directory, which the output holds at
// `directoryOffset` with `directorySize` bytes: the Zip64 end record and its
// locator where the archive has them or the end record cannot hold a value,
// then the end record and the comment.
std::vector<uint8_t> BuildTail(const ArchiveEnd& archive, uint64_t directoryOffset,
                               uint64_t directorySize) {
    std::vector<uint8_t> tail;
    if (archive.Zip64() || directoryOffset >= kMarker32 || directorySize >= kMarker32) {
        tail = archive.Zip64() ? archive.zip64End : NewZip64End(archive.entries);
        StoreLe64(tail.data() + kZip64EndDirectorySize, directorySize);
        StoreLe64(tail.data() + kZip64EndDirectoryOffset, directoryOffset);
        std::vector<uint8_t> locator = archive.Zip64() ? archive.locator : NewLocator();
        StoreLe64(locator.data() + kLocatorEndOffset, directoryOffset + directorySize);
        tail.insert(tail.end(), locator.begin(), locator.end());
    }
    const size_t at = tail.size();
    tail.insert(tail.end(), archive.end.begin(), archive.end.end());
    StoreEndField(tail.data() + at + kEndDirectorySize, directorySize);
    StoreEndField(tail.data() + at + kEndDirectoryOffset, directoryOffset);
    return tail;
}

}  // namespace

bool ReadAt(int fd, uint64_t position, uint8_t* out, size_t length) {
    while (length > 0) {
        ssize_t got = pread(fd, out, length, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        position += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::string PlanSfx(int fd, uint64_t fileSize, uint64_t stubSize, const MarkRequest& mark,
                    SfxPlan* plan) {
    ArchiveEnd archive;
    std::string refused = FindEndRecord(fd, fileSize, &archive);
    if (refused.empty()) refused = FindZip64End(fd, &archive);
    if (refused.empty()) refused = ReadEndValues(&archive);
    if (refused.empty()) refused = PlaceArchive(&archive);
    if (!refused.empty()) return refused;

    std::vector<uint8_t> directory(archive.directorySize);
    if (!ReadAt(fd, archive.start + archive.directoryOffset, directory.data(), directory.size()))
        return SystemFailure("the central directory");
    std::vector<Entry> entries;
    refused = ReadEntries(fd, archive, directory, &entries);
    if (refused.empty()) refused = CheckOverlaps(archive, directory, entries);
    if (!refused.empty()) return refused;

    // The copy starts at the first local header, right behind the stub.
    uint64_t firstLocal = archive.directoryOffset;
    for (const Entry& e : entries) firstLocal = std::min(firstLocal, e.localOffset);
    std::vector<uint8_t> moved;
    refused = MoveDirectory(directory, entries, firstLocal, stubSize, &moved);
    if (refused.empty() && mark.maker != nullptr)
        refused = MarkDirectory(mark, entries, &moved, &plan->utf8Locals);
    if (!refused.empty()) return refused;

    // The writer marks local headers by their place in the output's copy.
    for (uint64_t& local : plan->utf8Locals) local -= firstLocal;
    plan->dataStart = archive.start + firstLocal;
    plan->dataLength = archive.directoryOffset - firstLocal;
    plan->entries = static_cast<uint32_t>(entries.size());
    const uint64_t directoryOffset = stubSize + plan->dataLength;
    plan->tail = BuildTail(archive, directoryOffset, moved.size());
    plan->outputSize = directoryOffset + moved.size() + plan->tail.size();
    plan->directory = std::move(moved);
    return "";
}
