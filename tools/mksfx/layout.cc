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

namespace {

constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64LocatorSize = 20;
// The end record lies within its own 22 bytes plus the longest comment.
constexpr uint64_t kEndSearchSpan = kEndRecordSize + 0xFFFF;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The entry's name for messages, cut short and with control bytes shown as '?'.
std::string EntryName(const uint8_t* header) {
    uint16_t length = LoadLe16(header + 28);
    std::string name(reinterpret_cast<const char*>(header + kCentralHeaderSize),
                     std::min<size_t>(length, 80));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

// True when the central extra field of the header at `header` holds a block
// with id 7. Blocks whose size runs past the field end the walk, as in the
// stub's tally.
bool HasAvRecord(const uint8_t* header) {
    const uint8_t* extra = header + kCentralHeaderSize + LoadLe16(header + 28);
    uint32_t left = LoadLe16(header + 30);
    while (left >= 4) {
        uint32_t block = 4u + LoadLe16(extra + 2);
        if (LoadLe16(extra) == kAvBlockId) return true;
        if (block > left) break;
        extra += block;
        left -= block;
    }
    return false;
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

    uint8_t* d = directory->data();
    uint32_t sum = 0;
    size_t p = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* h = d + p;
        if (HasAvRecord(h))
            return Format("entry %u (%s) already carries an authenticity record", i + 1,
                          EntryName(h).c_str());
        StoreLe16(h + 36, static_cast<uint16_t>(LoadLe16(h + 36) | 2));
        h[5] = 0;  // host byte
        uint32_t added = (LoadLe16(h + 36) & 4) ? LoadLe32(h + 38) : LoadLe32(h + 12);
        sum += LoadLe32(h + 16) + added;
        p += reinterpret_cast<const ZipEntry*>(h)->TotalLength();
    }

    std::vector<uint8_t> record = BuildAvRecord(sum, mark.maker, mark.further);
    if (record.size() < 4 || LoadLe16(record.data()) != kAvBlockId)
        return "cannot build the authenticity record (text too long or holding control characters)";

    // The block goes at the end of the first entry's extra field, just
    // before its file comment.
    const ZipEntry* first = reinterpret_cast<const ZipEntry*>(d);
    uint32_t extraLength = first->ExtraLength() + static_cast<uint32_t>(record.size());
    if (extraLength > 0xFFFF || first->TotalLength() + record.size() > kMaxChunk)
        return "the first entry's extra field has no room for the authenticity record";
    size_t at = kCentralHeaderSize + first->NameLength() + first->ExtraLength();
    directory->insert(directory->begin() + static_cast<ptrdiff_t>(at), record.begin(),
                      record.end());
    StoreLe16(directory->data() + 30, static_cast<uint16_t>(extraLength));
    return "";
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
    // The end record: the occurrence of its signature nearest the end of the
    // file with all 22 bytes inside it, the one the stub finds too.
    if (fileSize < kEndRecordSize) return "not a ZIP archive (too small for an end record)";
    uint64_t span = std::min(fileSize, kEndSearchSpan);
    uint64_t spanStart = fileSize - span;
    std::vector<uint8_t> buffer(span);
    if (!ReadAt(fd, spanStart, buffer.data(), span))
        return Format("cannot read the archive: %s", std::strerror(errno));
    uint64_t at = span - kEndRecordSize + 1;
    do {
        --at;
    } while (at > 0 && LoadLe32(buffer.data() + at) != kEndSignature);
    if (LoadLe32(buffer.data() + at) != kEndSignature)
        return "not a ZIP archive (no end of central directory record)";
    const uint8_t* end = buffer.data() + at;
    const uint64_t endPosition = spanStart + at;

    uint16_t thisDisk = LoadLe16(end + 4), directoryDisk = LoadLe16(end + 6);
    uint16_t diskEntries = LoadLe16(end + 8), entries = LoadLe16(end + 10);
    uint32_t directorySize = LoadLe32(end + 12), directoryOffset = LoadLe32(end + 16);
    uint16_t commentLength = LoadLe16(end + 20);

    uint8_t locator[4];
    if (endPosition >= kZip64LocatorSize &&
        ReadAt(fd, endPosition - kZip64LocatorSize, locator, 4) &&
        LoadLe32(locator) == kZip64LocatorSignature)
        return "Zip64 archives are not supported (Zip64 end record locator found)";
    if (thisDisk == 0xFFFF || directoryDisk == 0xFFFF || diskEntries == 0xFFFF ||
        entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return "Zip64 archives are not supported (Zip64 markers in the end record)";
    if (thisDisk != 0 || directoryDisk != 0 || diskEntries != entries)
        return "split or spanned archives are not supported";
    if (entries > kMaxEntries)
        return Format("too many entries: %u (at most %u)", entries, kMaxEntries);
    if (endPosition + kEndRecordSize + commentLength > fileSize)
        return "the archive is truncated (its comment runs past the end of the file)";
    if (uint64_t(directorySize) + directoryOffset > endPosition)
        return "the central directory lies outside the file";
    const uint64_t start = endPosition - directorySize - directoryOffset;
    const uint64_t directoryStart = start + directoryOffset;

    // The central directory: the announced entries, one after the other.
    std::vector<uint8_t> directory(directorySize);
    if (!ReadAt(fd, directoryStart, directory.data(), directorySize))
        return Format("cannot read the central directory: %s", std::strerror(errno));
    std::vector<uint32_t> headerAt(entries);
    // Each member's bytes: local header, name, extra field, data and, with
    // bit 3, at least a data descriptor's crc and sizes (the longer name
    // where the two headers disagree, as the stub counts the central one).
    struct Span {
        uint64_t start, end;
        uint32_t entry;
    };
    std::vector<Span> spans;
    uint64_t firstLocal = directoryOffset;
    size_t p = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* h = directory.data() + p;
        const ZipEntry* e = reinterpret_cast<const ZipEntry*>(h);
        if (directorySize - p < kCentralHeaderSize || e->Signature() != kCentralSignature ||
            e->TotalLength() > directorySize - p)
            return Format("the central directory does not hold the %u entries it announces "
                          "(entry %u is missing or cut short)",
                          entries, i + 1);
        if (e->CompressedSize() == 0xFFFFFFFF || e->UncompressedSize() == 0xFFFFFFFF ||
            e->LocalHeaderOffset() == 0xFFFFFFFF || e->DiskStart() == 0xFFFF)
            return Format("Zip64 archives are not supported (Zip64 markers in entry %u, %s)",
                          i + 1, EntryName(h).c_str());
        if (e->DiskStart() != 0) return "split or spanned archives are not supported";
        if (e->TotalLength() > kMaxChunk)
            return Format("entry %u (%s): central header longer than %u bytes", i + 1,
                          EntryName(h).c_str(), kMaxChunk);

        // The local header: inside the archive's data, with its signature,
        // no Zip64 sizes, and the CRC-32 the stub compares.
        uint64_t local = e->LocalHeaderOffset();
        uint8_t lh[kLocalHeaderSize];
        if (local + kLocalHeaderSize > directoryOffset ||
            !ReadAt(fd, start + local, lh, kLocalHeaderSize) ||
            LoadLe32(lh) != kLocalSignature)
            return Format("entry %u (%s): its local header offset does not point at a local header",
                          i + 1, EntryName(h).c_str());
        if (LoadLe32(lh + 18) == 0xFFFFFFFF || LoadLe32(lh + 22) == 0xFFFFFFFF)
            return Format("Zip64 archives are not supported (Zip64 markers in the local header "
                          "of entry %u, %s)",
                          i + 1, EntryName(h).c_str());
        if ((LoadLe16(lh + 6) & 8) == 0 && LoadLe32(lh + 14) != e->Crc())
            return Format("entry %u (%s): local header and central header disagree on the CRC-32",
                          i + 1, EntryName(h).c_str());
        uint64_t nameLength = std::max<uint64_t>(LoadLe16(lh + 26), e->NameLength());
        bool descriptor = ((LoadLe16(lh + 6) | e->Flags()) & 8) != 0;
        spans.push_back({local,
                         local + kLocalHeaderSize + nameLength + LoadLe16(lh + 28) +
                             e->CompressedSize() + (descriptor ? 12 : 0),
                         i});
        firstLocal = std::min(firstLocal, local);
        headerAt[i] = static_cast<uint32_t>(p);
        p += e->TotalLength();
    }

    // Members that share bytes (many entries for one member's data, or data
    // that cover the next member) would make the stub write far more than
    // the archive holds; it refuses them, and so does this.
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t k = 0; k < spans.size(); ++k) {
        const Span& s = spans[k];
        const std::string name = EntryName(directory.data() + headerAt[s.entry]);
        if (k + 1 < spans.size() && s.end > spans[k + 1].start) {
            const Span& next = spans[k + 1];
            return Format("entries %u (%s) and %u (%s) share bytes of the archive "
                          "(overlapping members, as in a zip bomb)",
                          s.entry + 1, name.c_str(), next.entry + 1,
                          EntryName(directory.data() + headerAt[next.entry]).c_str());
        }
        if (s.end > directoryOffset)
            return Format("entry %u (%s): its data run into the central directory", s.entry + 1,
                          name.c_str());
    }

    // Move the stored positions: the copy of the byte at archive offset
    // firstLocal lands right behind the stub. Bytes after the last entry
    // (none in archives made by the usual tools) stay as they are.
    const uint64_t moved = directoryOffset - firstLocal + stubSize;  // new directory offset
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* h = directory.data() + headerAt[i];
        uint64_t local = LoadLe32(h + 42) - firstLocal + stubSize;
        StoreLe32(h + 42, static_cast<uint32_t>(local));  // checked below with the total
    }
    if (mark.maker != nullptr) {
        std::string refused = MarkDirectory(mark, entries, &directory);
        if (!refused.empty()) return refused;
    }

    plan->dataStart = start + firstLocal;
    plan->dataLength = directoryOffset - firstLocal;
    plan->entries = entries;
    plan->tail.assign(end, end + kEndRecordSize);
    plan->tail.resize(kEndRecordSize + commentLength);
    if (commentLength > 0 && !ReadAt(fd, endPosition + kEndRecordSize,
                                     plan->tail.data() + kEndRecordSize, commentLength))
        return Format("cannot read the archive comment: %s", std::strerror(errno));
    plan->outputSize = stubSize + plan->dataLength + directory.size() + plan->tail.size();
    // Every stored position is 32 bits.
    if (plan->outputSize > 0xFFFFFFFF)
        return "the self-extracting file would pass 4 GiB, which the stored offsets cannot reach";
    StoreLe32(plan->tail.data() + 12, static_cast<uint32_t>(directory.size()));
    StoreLe32(plan->tail.data() + 16, static_cast<uint32_t>(moved));
    plan->directory = std::move(directory);
    return "";
}
