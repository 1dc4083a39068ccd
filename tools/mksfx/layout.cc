// mksfx/layout.cc: the archive checks and the offset move.
//
// The stub reads every stored position as an absolute position in its own
// file and knows nothing of Zip64 or of archives split over several files. So
// the archive is rebuilt behind the stub: its local headers and data are
// copied byte for byte, and the two kinds of stored positions (the end
// record's central-directory offset, each central header's local-header
// offset) are moved by the same amount. Everything the stub would stumble
// over is refused here, before a byte is written.
//
// Where the archive proper starts: the end record says how large the central
// directory is and where it starts counting from the archive's first byte, so
// the first byte lies at end-record position - directory size - directory
// offset. Bytes in front of it (another program, an old stub) are dropped.
// Bytes between that start and the first local header are not referenced by
// the directory either (a spanning marker, or an old stub of an archive whose
// offsets were already made absolute), so the copy begins at the first local
// header. Bytes behind the archive comment are dropped too.

#include "mksfx/layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/av_record.h"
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

// True when the central extra field of the header at `header` holds a block
// with id 7. Blocks whose size runs past the field end the walk, as in the
// stub's tally.
bool HasAvRecord(const uint8_t* header) {
    const uint8_t* extra = AsEntry(header)->Extra();
    uint32_t left = AsEntry(header)->ExtraLength();
    while (left >= kExtraBlockHeaderSize) {
        uint32_t block = kExtraBlockHeaderSize + LoadLe16(extra + 2);
        if (LoadLe16(extra) == kAvBlockId) return true;
        if (block > left) break;
        extra += block;
        left -= block;
    }
    return false;
}

// The archive as its end record describes it.
struct ArchiveEnd {
    uint64_t endPosition = 0;       // of the end record in the file
    std::vector<uint8_t> end;       // the end record and the comment
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;   // counted from the archive's first byte
    uint64_t start = 0;             // the archive's first byte in the file
};

// One central header as read.
struct Entry {
    uint32_t index = 0;             // in directory order, from 0
    uint32_t at = 0;                // the header's position in the directory
    uint64_t localOffset = 0;       // counted from the archive's first byte
    uint64_t end = 0;               // one past the member's last byte (at least)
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

// The values of the end record; refuses what the stub cannot read.
std::string ReadEndValues(int fd, ArchiveEnd* archive) {
    const uint8_t* end = archive->end.data();
    uint16_t thisDisk = LoadLe16(end + kEndThisDisk);
    uint16_t directoryDisk = LoadLe16(end + kEndDirectoryDisk);
    uint16_t diskEntries = LoadLe16(end + kEndDiskEntries);
    uint16_t entries = LoadLe16(end + kEndEntries);
    uint32_t directorySize = LoadLe32(end + kEndDirectorySize);
    uint32_t directoryOffset = LoadLe32(end + kEndDirectoryOffset);

    uint8_t locator[4];
    if (archive->endPosition >= kZip64LocatorSize &&
        ReadAt(fd, archive->endPosition - kZip64LocatorSize, locator, sizeof locator) &&
        LoadLe32(locator) == kZip64LocatorSignature)
        return "Zip64 archives are not supported (Zip64 end record locator found)";
    if (thisDisk == kMarker16 || directoryDisk == kMarker16 || diskEntries == kMarker16 ||
        entries == kMarker16 || directorySize == kMarker32 || directoryOffset == kMarker32)
        return "Zip64 archives are not supported (Zip64 markers in the end record)";
    if (thisDisk != 0 || directoryDisk != 0 || diskEntries != entries)
        return "split or spanned archives are not supported";
    if (entries > kMaxEntries)
        return Format("too many entries: %u (at most %u)", entries, kMaxEntries);
    archive->entries = entries;
    archive->directorySize = directorySize;
    archive->directoryOffset = directoryOffset;
    return "";
}

// Where the archive starts: the central directory ends where the end record
// begins.
std::string PlaceArchive(ArchiveEnd* archive) {
    const uint64_t directoryEnd = archive->endPosition;
    if (archive->directorySize > directoryEnd ||
        archive->directoryOffset > directoryEnd - archive->directorySize)
        return "the central directory lies outside the file";
    archive->start = directoryEnd - archive->directorySize - archive->directoryOffset;
    return "";
}

// The central header at `header` (at most `room` bytes of directory left):
// complete, readable by the stub, and its local header offset.
std::string ReadCentralHeader(const uint8_t* header, uint64_t room, uint32_t index,
                              uint64_t entries, Entry* entry) {
    const ZipEntry* e = AsEntry(header);
    if (room < kCentralHeaderSize || e->Signature() != kCentralSignature ||
        e->TotalLength() > room)
        return Format("the central directory does not hold the %llu entries it announces "
                      "(entry %u is missing or cut short)",
                      static_cast<unsigned long long>(entries), index + 1);
    if (e->CompressedSize() == kMarker32 || e->UncompressedSize() == kMarker32 ||
        e->LocalHeaderOffset() == kMarker32 || e->DiskStart() == kMarker16)
        return Format("Zip64 archives are not supported (Zip64 markers in entry %u, %s)",
                      index + 1, EntryName(header).c_str());
    if (e->DiskStart() != 0) return "split or spanned archives are not supported";
    if (e->TotalLength() > kMaxChunk)
        return Format("entry %u (%s): central header longer than %u bytes", index + 1,
                      EntryName(header).c_str(), kMaxChunk);
    entry->localOffset = e->LocalHeaderOffset();
    return "";
}

// The entry's local header: inside the archive's data, with its signature,
// no Zip64 sizes, and the CRC-32 the stub compares. Sets the end of the
// member's bytes: local header, name, extra field, data and, with bit 3, at
// least a data descriptor's crc and sizes (the longer name where the two
// headers disagree, as the stub counts the central one).
std::string CheckLocalHeader(int fd, const ArchiveEnd& archive, const uint8_t* header,
                             uint32_t index, Entry* entry) {
    const ZipEntry* e = AsEntry(header);
    const uint64_t local = entry->localOffset;
    uint8_t lh[kLocalHeaderSize];
    if (local + kLocalHeaderSize > archive.directoryOffset ||
        !ReadAt(fd, archive.start + local, lh, kLocalHeaderSize) ||
        LoadLe32(lh) != kLocalSignature)
        return Format("entry %u (%s): its local header offset does not point at a local header",
                      index + 1, EntryName(header).c_str());
    if (LoadLe32(lh + kLocalCompressedSize) == kMarker32 ||
        LoadLe32(lh + kLocalUncompressedSize) == kMarker32)
        return Format("Zip64 archives are not supported (Zip64 markers in the local header "
                      "of entry %u, %s)",
                      index + 1, EntryName(header).c_str());
    const uint16_t flags = LoadLe16(lh + kLocalFlags);
    if ((flags & kFlagDescriptor) == 0 && LoadLe32(lh + kLocalCrc) != e->Crc())
        return Format("entry %u (%s): local header and central header disagree on the CRC-32",
                      index + 1, EntryName(header).c_str());
    uint64_t nameLength = std::max<uint64_t>(LoadLe16(lh + kLocalNameLength), e->NameLength());
    bool descriptor = ((flags | e->Flags()) & kFlagDescriptor) != 0;
    entry->end = local + kLocalHeaderSize + nameLength + LoadLe16(lh + kLocalExtraLength) +
                 e->CompressedSize() + (descriptor ? kDescriptorSize : 0);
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
std::string MarkDirectory(const MarkRequest& mark, uint32_t entries,
                          std::vector<uint8_t>* directory) {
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

// The central directory with every local header offset moved so that the
// copy of the byte at archive offset `firstLocal` lands at `dataStart` of the
// output. Bytes after the last entry (none in archives made by the usual
// tools) stay as they are.
void MoveDirectory(const std::vector<Entry>& entries, uint64_t firstLocal, uint64_t dataStart,
                   std::vector<uint8_t>* directory) {
    for (const Entry& e : entries) {
        const uint64_t local = e.localOffset - firstLocal + dataStart;
        StoreLe32(directory->data() + e.at + kCentralLocalOffset,
                  static_cast<uint32_t>(local));  // checked by the caller with the total
    }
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
    if (refused.empty()) refused = ReadEndValues(fd, &archive);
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
    MoveDirectory(entries, firstLocal, stubSize, &directory);
    if (mark.maker != nullptr) {
        refused = MarkDirectory(mark, static_cast<uint32_t>(entries.size()), &directory);
        if (!refused.empty()) return refused;
    }

    plan->dataStart = archive.start + firstLocal;
    plan->dataLength = archive.directoryOffset - firstLocal;
    plan->entries = static_cast<uint32_t>(entries.size());
    plan->tail = archive.end;
    plan->outputSize = stubSize + plan->dataLength + directory.size() + plan->tail.size();
    // Every stored position is 32 bits.
    if (plan->outputSize > kMarker32)
        return "the self-extracting file would pass 4 GiB, which the stored offsets cannot reach";
    const uint64_t directoryOffset = stubSize + plan->dataLength;
    StoreLe32(plan->tail.data() + kEndDirectorySize, static_cast<uint32_t>(directory.size()));
    StoreLe32(plan->tail.data() + kEndDirectoryOffset, static_cast<uint32_t>(directoryOffset));
    plan->directory = std::move(directory);
    return "";
}
