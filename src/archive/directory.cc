// archive/directory.cc: the central directory, read into chunks of at most
// 65368 bytes and kept there as stored; the entry table points into the
// chunks. Also the local header of a member, checked against its entry.
//
// Every size, count and offset here comes from a stranger's file. Memory
// grows only with bytes actually read from the file (one chunk at a time, each
// filled before the next is allocated), and no header is taken unless all of
// its bytes lie inside the chunk that was read.

#include "archive/directory.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "archive/endrecord.h"
#include "archive/zipfile.h"
#include "codec/bytes.h"
#include "console/messages.h"
#include "platform/platform.h"

namespace {

// The chunk's header is followed by its data and one spare byte.
DirectoryChunk* NewChunk(uint32_t length) {
    void* memory = std::calloc(1, offsetof(DirectoryChunk, data) + length + 1);
    return static_cast<DirectoryChunk*>(memory);
}

// True when a central header starts at data[p] and lies wholly inside the
// `length` bytes of the chunk.
bool WholeHeaderAt(const uint8_t* data, uint32_t p, uint32_t length) {
    if (length < kCentralHeaderSize || p > length - kCentralHeaderSize) return false;
    if (LoadLe32(data + p) != kCentralSignature) return false;
    const ZipEntry* e = reinterpret_cast<const ZipEntry*>(data + p);
    return e->TotalLength() <= length - p;
}

// Where the first header that does not lie wholly inside the chunk starts,
// found by walking its headers from the front as the entry walk does (bytes
// that begin no header are passed one at a time); length when every header
// fits. Searching backwards for the signature instead would stop at signature
// bytes inside a cut header's extra field or comment. Fewer bytes than a
// signature at the end may be the start of a cut one: they count as a start.
uint32_t FirstCutHeader(const uint8_t* data, uint32_t length) {
    uint32_t p = 0;
    while (p < length) {
        if (length - p < 4) return p;
        if (LoadLe32(data + p) != kCentralSignature) {
            ++p;
        } else if (WholeHeaderAt(data, p, length)) {
            p += reinterpret_cast<const ZipEntry*>(data + p)->TotalLength();
        } else {
            return p;
        }
    }
    return length;
}

// The least a data descriptor takes (crc and sizes, without its signature),
// and with 8-byte sizes, as a member with a Zip64 block in its local header
// writes it.
constexpr uint32_t kDescriptorSize = 12;
constexpr uint32_t kZip64DescriptorSize = 20;

// No file reaches this far: a size or offset beyond it is damage, and sums of
// a few of them cannot overflow.
constexpr uint64_t kMaxPosition = uint64_t(1) << 62;

bool SpanBefore(const ArchiveSpan& a, const ArchiveSpan& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.start < b.start;
}

// Members must not share bytes with one another, with the central directory
// or with the program in front of the archive: many entries that point at
// the same data (or into one another's data) would make a small archive
// write far more than it holds. Every member takes at least its local
// header, its name, its compressed data and, with bit 3, a data descriptor;
// its local extra field is only known when the local header is read, which
// SeekMemberData checks then. Positions count per disk, so only spans on one
// disk are compared. The spans are sorted once (writers mostly leave them in
// order already) and kept for that check. An overlap is a local header that
// does not belong to its entry.
void CheckMemberSpans(VxZipFile& zf, uint32_t directoryDisk, uint64_t directoryOffset,
                      uint64_t directorySize) {
    uint32_t count = zf.entryCount + 2;
    std::free(zf.spans);
    zf.spans = static_cast<ArchiveSpan*>(std::calloc(count, sizeof(ArchiveSpan)));
    if (zf.spans == nullptr) FatalError(kErrNoDirectoryMemory, "");
    uint32_t n = 0;
    for (uint32_t i = 0; i < zf.entryCount; ++i) {
        const ZipEntry* e = zf.entries[i];
        uint32_t disk = zf.split ? e->DiskStart32() : 0;
        const uint64_t offset = e->LocalHeaderOffset64();
        const uint64_t compressed = e->CompressedSize64();
        if (offset >= kMaxPosition || compressed >= kMaxPosition) ArchiveError(kZipLocalHeader);
        uint64_t end = offset + kLocalHeaderSize + e->NameLength() + compressed +
                       (e->HasDescriptor() ? kDescriptorSize : 0);
        zf.spans[n++] = {disk, offset, end};
    }
    zf.spans[n++] = {zf.split ? directoryDisk : 0, directoryOffset,
                     directoryOffset + directorySize};
    if (!zf.split && zf.stubSize != 0) zf.spans[n++] = {0, 0, zf.stubSize};
    zf.spanCount = n;
    zf.spanCursor = 0;
    // The program in front goes first, where it lies.
    const ArchiveSpan& last = zf.spans[n - 1];
    if (n > 1 && last.disk == 0 && last.start == 0) {
        std::rotate(zf.spans, zf.spans + n - 1, zf.spans + n);
    }
    if (!std::is_sorted(zf.spans, zf.spans + n, SpanBefore)) {
        std::sort(zf.spans, zf.spans + n, SpanBefore);
    }
    // Sorted by start, a span that reaches into any later one on its disk
    // reaches into the next.
    for (uint32_t i = 1; i < n; ++i) {
        const ArchiveSpan& before = zf.spans[i - 1];
        const ArchiveSpan& after = zf.spans[i];
        if (before.disk == after.disk && before.end > after.start) {
            ArchiveError(kZipLocalHeader);
        }
    }
}

// Where the span that follows the member's own on its disk starts; beyond
// any position when nothing follows it there (or the spans are not known).
// Members are mostly read in the order they lie, so the span after the last
// one looked up is tried before a search.
uint64_t NextSpanStart(VxZipFile& zf, const ZipEntry* e) {
    if (zf.spans == nullptr) return UINT64_MAX;
    const ArchiveSpan own{zf.split ? e->DiskStart32() : 0, e->LocalHeaderOffset64(), 0};
    auto same = [&own](const ArchiveSpan& s) { return s.disk == own.disk && s.start == own.start; };
    const ArchiveSpan* end = zf.spans + zf.spanCount;
    const ArchiveSpan* next = zf.spans + zf.spanCursor;
    if (next >= end || !same(*next)) {
        next = std::lower_bound(static_cast<const ArchiveSpan*>(zf.spans), end, own, SpanBefore);
    }
    if (next != end && same(*next)) ++next;  // the member's own span
    zf.spanCursor = static_cast<uint32_t>(next - zf.spans);
    if (next == end || next->disk != own.disk) return UINT64_MAX;
    return next->start;
}

// Where the end record says the central directory lies, and what it holds.
struct DirectoryPlace {
    uint32_t thisDisk;       // the disk that holds the end record
    uint32_t directoryDisk;  // the disk the directory starts on
    uint64_t entries;        // the entries it holds
    uint64_t size;           // its bytes
    uint64_t offset;         // where it starts on its disk
};

// The end record's values; each field at its maximum takes the Zip64 end
// record's value when there is one.
DirectoryPlace PlaceOf(const uint8_t* endRecord, const Zip64End& z) {
    DirectoryPlace place{LoadLe16(endRecord + 4), LoadLe16(endRecord + 6),
                         LoadLe16(endRecord + 10), LoadLe32(endRecord + 12),
                         LoadLe32(endRecord + 16)};
    if (!z.present) return place;
    if (place.thisDisk == 0xFFFF) place.thisDisk = z.thisDisk;
    if (place.directoryDisk == 0xFFFF) place.directoryDisk = z.directoryDisk;
    if (place.entries == 0xFFFF) place.entries = z.entries;
    if (place.size == 0xFFFFFFFF) place.size = z.directorySize;
    if (place.offset == 0xFFFFFFFF) place.offset = z.directoryOffset;
    return place;
}

// Puts the disk the directory starts on in place (an archive on a removable
// disk whose end record lies on a later disk is a split one) and the stream
// at the directory's start, which must hold a central header when the
// directory has entries.
void GoToDirectory(VxZipFile& zf, const DirectoryPlace& place) {
    if (place.thisDisk != 0 && Os().DriveKind(zf.fullName) == kDriveRemovable) {
        zf.split = 1;
        if (place.thisDisk != place.directoryDisk) ChangeDisk(zf, place.directoryDisk);
        zf.currentDisk = place.directoryDisk;
    }
    zf.stream->Seek(static_cast<int64_t>(place.offset), kFileBegin);
    uint8_t signature[4] = {};
    uint32_t got = ReadArchive(zf, signature, 4);
    if ((got != 4 || LoadLe32(signature) != kCentralSignature) && place.entries != 0) {
        ArchiveError(kZipReading);
    }
    zf.stream->Seek(static_cast<int64_t>(place.offset), kFileBegin);
}

// Whether the directory goes on on the disk after the current one.
bool MoreOnLaterDisks(const VxZipFile& zf, const DirectoryPlace& place) {
    return zf.split && zf.currentDisk != place.thisDisk;
}

// The bytes the next chunk reads: at most a chunk's worth of what is left of
// the directory, and on a split archive no more than this disk still holds.
// Nothing to read while the directory goes on nowhere ends the run.
uint32_t NextChunkLength(VxZipFile& zf, const DirectoryPlace& place, uint64_t bytesLeft) {
    uint32_t length = bytesLeft < kMaxChunk ? static_cast<uint32_t>(bytesLeft) : kMaxChunk;
    if (zf.split) {
        uint64_t here = zf.stream->Seek(0, kFileCurrent);
        uint64_t onThisDisk = zf.archiveSize > here ? zf.archiveSize - here : 0;
        if (length > onThisDisk) length = static_cast<uint32_t>(onThisDisk);
    }
    if (length == 0 && !MoreOnLaterDisks(zf, place)) ArchiveError(kZipPremature);
    return length;
}

// Reads the next length bytes into a new chunk, kept in front of zf.chunks.
DirectoryChunk& ReadChunk(VxZipFile& zf, uint32_t length) {
    DirectoryChunk* chunk = NewChunk(length);
    if (chunk == nullptr) FatalError(kErrNoDirectoryMemory, "");
    chunk->next = zf.chunks;
    zf.chunks = chunk;
    ReadArchiveExact(zf, chunk->data, length);
    return *chunk;
}

// A chunk that more of the directory follows may end inside a header: that
// header is read again at the start of the next chunk, so the stream steps
// back to it. Answers the bytes of the chunk in use. A chunk whose first
// header is already cut cannot step back without reading the same bytes
// forever; it is taken as it is, and a header too long for it counts as
// missing.
uint32_t StepBackOverCutHeader(VxZipFile& zf, const DirectoryChunk& chunk, uint32_t length) {
    const uint32_t cut = FirstCutHeader(chunk.data, length);
    if (cut == 0 || cut == length) return length;
    zf.stream->Seek(static_cast<int64_t>(cut) - length, kFileCurrent);
    return cut;
}

// Takes the entries whose headers start in the chunk's used bytes and lie
// whole in its length bytes, into the entry table from index first on, at
// most left of them; stray bytes between headers are skipped. Answers how
// many it took.
uint32_t WalkChunk(VxZipFile& zf, DirectoryChunk& chunk, uint32_t length, uint32_t first,
                   uint32_t left) {
    uint32_t taken = 0;
    uint32_t p = 0;
    while (p < chunk.used && taken < left) {
        if (!WholeHeaderAt(chunk.data, p, length)) {
            ++p;
            continue;
        }
        ZipEntry* e = reinterpret_cast<ZipEntry*>(chunk.data + p);
        // A Zip64 block too short for the values the header leaves to it.
        if (!e->Zip64Complete()) ArchiveError(kZipNoCentral);
        zf.entries[first + taken++] = e;
        zf.av.AddEntry(e);
        p += e->TotalLength();
    }
    return taken;
}

}  // namespace

int ReadDirectory(VxZipFile& zf) {
    ReadEndRecord(zf);
    return ReadCentralDirectory(zf);
}

int ReadCentralDirectory(VxZipFile& zf) {
    const DirectoryPlace place = PlaceOf(zf.endRecord, zf.zip64End);
    zf.entryCount = 0;
    zf.entries = nullptr;
    zf.chunks = nullptr;
    // Values only a Zip64 end record can hold: no file reaches that far.
    if (place.offset >= kMaxPosition || place.size >= kMaxPosition) ArchiveError(kZipReading);
    GoToDirectory(zf, place);
    if (place.entries == 0) return 0;
    if (place.entries > kMaxEntries) ArchiveError(kZipTooMany, zf.fullName);
    zf.entryCount = static_cast<uint32_t>(place.entries);

    zf.entries = static_cast<ZipEntry**>(std::calloc(zf.entryCount, sizeof(ZipEntry*)));
    if (zf.entries == nullptr) FatalError(kErrNoDirectoryMemory, "");
    // The tally covers every entry of the directory, however many chunks it
    // takes, so it is cleared once here.
    zf.av.Clear();

    // Read a chunk, step back over a header cut at its end, walk its headers;
    // a chunk that ends with its disk goes on on the next disk.
    uint64_t bytesLeft = place.size;
    uint32_t entriesRead = 0;
    while (bytesLeft != 0) {
        const uint32_t length = NextChunkLength(zf, place, bytesLeft);
        DirectoryChunk& chunk = ReadChunk(zf, length);
        const bool moreFollows = length != bytesLeft;
        chunk.used = moreFollows ? StepBackOverCutHeader(zf, chunk, length) : length;
        const bool nextDisk = moreFollows && chunk.used == length && MoreOnLaterDisks(zf, place);
        entriesRead += WalkChunk(zf, chunk, length, entriesRead, zf.entryCount - entriesRead);
        bytesLeft -= chunk.used;
        if (nextDisk) ChangeDisk(zf, zf.currentDisk + 1);
    }
    if (entriesRead != zf.entryCount) ArchiveError(kZipNoCentral);
    CheckMemberSpans(zf, place.directoryDisk, place.offset, place.size);
    return 0;
}

namespace {

// A local header as read: its fixed part, and what of its name and extra
// field came with it.
struct LocalHeader {
    uint8_t block[1024];
    uint32_t got = 0;          // the bytes read into block
    bool descriptor = false;   // bit 3: the CRC and sizes follow the data
    uint16_t extraLength = 0;
    uint32_t nameEnd = 0;      // where the extra field starts, counted in block
    uint32_t zip64Marked = 0;  // the sizes left to a Zip64 block (kZip64... bits)
};

// Members up to this length (local header, name, extra field, data and data
// descriptor, as the central directory gives them) are read ahead.
constexpr uint64_t kSmallMember = 32 * 1024;

// Local extra fields are often longer than the central ones (a writer puts
// more of a time stamp or an owner there): a few bytes more are read so that
// they still come with the rest.
constexpr uint32_t kLocalExtraSlack = 256;

// The bytes a small member takes in the file, with that slack; 0 for a large
// one.
uint32_t SmallMemberLength(const ZipEntry* e) {
    uint64_t length = uint64_t(kLocalHeaderSize) + e->NameLength() + e->ExtraLength() +
                      e->CompressedSize64() + (e->HasDescriptor() ? kDescriptorSize : 0);
    return length <= kSmallMember ? static_cast<uint32_t>(length) + kLocalExtraSlack : 0;
}

// Puts the member's disk in place and the stream at its local header.
// Members are mostly read in the order they are stored, so the stream often
// stands at the header already. Its position is the file's own once the
// file's size is known.
void GoToLocalHeader(VxZipFile& zf, const ZipEntry* e) {
    if (zf.split && e->DiskStart32() != zf.currentDisk) ChangeDisk(zf, e->DiskStart32());
    uint64_t offset = e->LocalHeaderOffset64();
    if (zf.archiveSize == 0 || zf.stream->position != offset) {
        zf.stream->Seek(static_cast<int64_t>(offset), kFileBegin);
    }
}

// Reads the header, its name and its extra field at once, as long as the
// central directory says they are (the local lengths may differ). A split
// archive reads the 30 bytes alone: reading on past the end of a disk would
// ask for the next one. A header that is cut short, is no local header, or
// whose CRC is not the entry's ends the run.
void ReadLocalHeader(VxZipFile& zf, const ZipEntry* e, LocalHeader& h) {
    uint32_t want = kLocalHeaderSize;
    if (!zf.split) {
        uint32_t guess = kLocalHeaderSize + e->NameLength() + e->ExtraLength();
        want = guess < sizeof h.block ? guess : static_cast<uint32_t>(sizeof h.block);
    }
    h.got = ReadArchive(zf, h.block, want);
    if (h.got < kLocalHeaderSize) ArchiveError(kZipPremature);
    h.descriptor = (LoadLe16(h.block + 6) & 8) != 0;
    if (LoadLe32(h.block) != kLocalSignature ||
        (!h.descriptor && LoadLe32(h.block + 14) != e->Crc())) {
        ArchiveError(kZipLocalHeader);
    }
    h.extraLength = LoadLe16(h.block + 28);
    h.nameEnd = kLocalHeaderSize + LoadLe16(h.block + 26);
    h.zip64Marked = (LoadLe32(h.block + 22) == 0xFFFFFFFF ? kZip64Uncompressed : 0) |
                    (LoadLe32(h.block + 18) == 0xFFFFFFFF ? kZip64Compressed : 0);
}

// Keeps the local extra field in zf.localExtra (terminated): the part the
// block holds, the rest read on. Bytes the block holds past the field are
// given back to the stream.
void KeepLocalExtra(VxZipFile& zf, const LocalHeader& h, uint32_t extraInBlock) {
    uint32_t have = extraInBlock < h.extraLength ? extraInBlock : h.extraLength;
    if (h.extraLength > 0) {
        zf.localExtra = static_cast<uint8_t*>(std::malloc(h.extraLength + 1u));
        if (zf.localExtra == nullptr) FatalError(kErrNoDirectoryMemory, "");
        if (have > 0) std::memcpy(zf.localExtra, h.block + h.nameEnd, have);
        if (have < h.extraLength) ReadArchiveExact(zf, zf.localExtra + have, h.extraLength - have);
        zf.localExtra[h.extraLength] = '\0';
        zf.localExtraLength = h.extraLength;
    }
    if (extraInBlock > have) {
        zf.stream->Seek(-static_cast<int64_t>(extraInBlock - have), kFileCurrent);
    }
}

}  // namespace

uint64_t SeekMemberData(VxZipFile& zf, const ZipEntry* e) {
    std::free(zf.localExtra);
    zf.localExtra = nullptr;
    zf.localExtraLength = 0;

    GoToLocalHeader(zf, e);
    // A small member is read whole at once, with its neighbours where they
    // follow; a large one's data go straight to the decoder. A split archive
    // reads nothing ahead: a read on past the end of a disk would ask for the
    // next one.
    if (!zf.split) zf.stream->ExpectRead(SmallMemberLength(e));
    LocalHeader h;
    ReadLocalHeader(zf, e, h);
    uint64_t position;  // just behind the local name
    uint32_t extraInBlock = 0;
    if (h.nameEnd <= h.got) {
        position = zf.stream->position - (h.got - h.nameEnd);
        extraInBlock = h.got - h.nameEnd;
    } else {
        position = zf.stream->Seek(static_cast<int64_t>(h.nameEnd) - h.got, kFileCurrent);
    }
    // Laid out as its local header says, the member must still end before
    // whatever follows it on its disk. (A header read across the end of a
    // disk has no position on the member's own disk to compare.)
    const bool onOwnDisk = !zf.split || zf.currentDisk == e->DiskStart32();
    const uint64_t nextStart = onOwnDisk ? NextSpanStart(zf, e) : UINT64_MAX;
    const uint64_t memberEnd = position + h.extraLength + e->CompressedSize64() +
                               (h.descriptor ? kDescriptorSize : 0);
    if (memberEnd > nextStart) ArchiveError(kZipLocalHeader);
    KeepLocalExtra(zf, h, extraInBlock);
    // A member made for the Zip64 version with a Zip64 block in its local
    // header: the block must hold the sizes the header leaves to it, and the
    // data descriptor's sizes take 8 bytes each. (Members made for older
    // versions are taken as they always were.)
    uint32_t blockSize = 0;
    if (e->VersionNeeded() == kZip64VersionNeeded &&
        FindExtraBlock(zf.localExtra, zf.localExtraLength, kZip64InfoId, &blockSize) != nullptr) {
        if (!Zip64BlockComplete(zf.localExtra, zf.localExtraLength, h.zip64Marked)) {
            ArchiveError(kZipLocalHeader);
        }
        if (h.descriptor && memberEnd + (kZip64DescriptorSize - kDescriptorSize) > nextStart) {
            ArchiveError(kZipLocalHeader);
        }
    }
    return position + h.extraLength;
}
