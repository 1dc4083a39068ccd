// archive/endrecord.cc: finding the end record, and what a file on a
// removable disk says of its set.

#include "archive/endrecord.h"

#include <cstdlib>
#include <cstring>

#include "archive/zipfile.h"
#include "codec/bytes.h"
#include "console/messages.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kSearchWindow = 1024;
constexpr uint32_t kSearchStep = 1002;  // consecutive windows overlap by 22 bytes
// Where a program in front of a spanned set's first part may carry the
// spanning marker, besides right behind its first 32 bytes.
constexpr uint32_t kProbeMarkerOffset = 87552;
constexpr uint32_t kProbeSize = 36;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64EndSize = 56;  // its fixed fields; an extensible part may follow

// Windows of the archive stream (which goes on to the next disk of a set).
struct StreamWindowReader : WindowReader {
    explicit StreamWindowReader(VxZipFile& z) : zf(z) {}
    uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) override {
        zf.stream->Seek(static_cast<int64_t>(start), kFileBegin);
        return ReadArchive(zf, buffer, count);
    }
    VxZipFile& zf;
};

// Windows of a file the caller opened.
struct HandleWindowReader : WindowReader {
    explicit HandleWindowReader(uint32_t h) : handle(h) {}
    uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) override {
        uint32_t got = 0;
        if (Os().Seek(handle, static_cast<int64_t>(start), nullptr, kFileBegin) != 0) return 0;
        if (Os().Read(handle, buffer, count, &got) != 0) return 0;
        return got;
    }
    uint32_t handle;
};

// Whether the open file is the first part of a spanned set: it starts with
// the spanning marker, or it is a program (MZ) that carries the marker right
// behind its first 32 bytes or at kProbeMarkerOffset.
bool StartsWithSpanMarker(uint32_t handle) {
    uint8_t head[kProbeSize] = {};
    uint32_t got = 0;
    if (Os().Read(handle, head, sizeof head, &got) != 0) return false;
    if (got >= 4 && LoadLe32(head) == kSpanSignature) return true;
    if (got < 2 || head[0] != 'M' || head[1] != 'Z') return false;
    if (got >= kProbeSize && LoadLe32(head + 32) == kSpanSignature) return true;
    uint8_t later[kProbeSize] = {};
    uint32_t laterGot = 0;
    return Os().Seek(handle, kProbeMarkerOffset, nullptr, kFileBegin) == 0 &&
           Os().Read(handle, later, sizeof later, &laterGot) == 0 && laterGot >= 4 &&
           LoadLe32(later) == kSpanSignature;
}

// Whether the end record leaves a value to the Zip64 end record: a field at
// its maximum.
bool LeavesValuesToZip64(const uint8_t* record) {
    return LoadLe16(record + 4) == 0xFFFF || LoadLe16(record + 6) == 0xFFFF ||
           LoadLe16(record + 10) == 0xFFFF || LoadLe32(record + 12) == 0xFFFFFFFF ||
           LoadLe32(record + 16) == 0xFFFFFFFF;
}

// Reads the Zip64 end record that the locator right in front of the end
// record at `position` points at, when the end record leaves a value to it.
// Without a locator there (behind the program in front) the end record is
// taken as it is. A locator that does not point at a whole Zip64 end record
// between the program in front and itself is a damaged archive: error 150.
// An end record with real values beside a Zip64 record (as streaming
// writers leave) is read as it is.
Zip64End ReadZip64End(VxZipFile& zf, const uint8_t* record, uint64_t position) {
    Zip64End z;
    if (!LeavesValuesToZip64(record)) return z;
    if (position < zf.stubSize || position - zf.stubSize < kZip64LocatorSize) return z;
    const uint64_t locatorAt = position - kZip64LocatorSize;
    uint8_t locator[kZip64LocatorSize];
    zf.stream->Seek(static_cast<int64_t>(locatorAt), kFileBegin);
    if (ReadArchive(zf, locator, kZip64LocatorSize) != kZip64LocatorSize ||
        LoadLe32(locator) != kZip64LocatorSignature) {
        return z;
    }
    const uint64_t recordAt = LoadLe64(locator + 8);
    if (recordAt < zf.stubSize || recordAt > locatorAt || locatorAt - recordAt < kZip64EndSize) {
        ArchiveError(kZipReading);
    }
    uint8_t end[kZip64EndSize];
    zf.stream->Seek(static_cast<int64_t>(recordAt), kFileBegin);
    if (ReadArchive(zf, end, kZip64EndSize) != kZip64EndSize ||
        LoadLe32(end) != kZip64EndSignature) {
        ArchiveError(kZipReading);
    }
    // The record's size counts what follows its first 12 bytes: at least
    // the fixed fields, and no further than the locator.
    const uint64_t size = LoadLe64(end + 4);
    if (size < kZip64EndSize - 12 || size > locatorAt - recordAt - 12) ArchiveError(kZipReading);
    z.present = true;
    z.thisDisk = LoadLe32(end + 16);
    z.directoryDisk = LoadLe32(end + 20);
    z.entries = LoadLe64(end + 32);
    z.directorySize = LoadLe64(end + 40);
    z.directoryOffset = LoadLe64(end + 48);
    return z;
}

}  // namespace

bool FindEndRecord(WindowReader& reader, uint64_t floor, uint64_t size, uint64_t* position,
                   uint8_t record[kEndRecordSize]) {
    if (floor > size || size - floor < kEndRecordSize) return false;
    uint8_t buffer[kSearchWindow];
    uint32_t n = size - floor < kSearchWindow ? static_cast<uint32_t>(size - floor) : kSearchWindow;
    uint64_t s = size - n;
    uint32_t length = n - 18;
    for (;;) {
        uint32_t got = reader.ReadAt(s, buffer, length + 18);
        // Look at positions length-4 down to 0, nearest the end first; only
        // where all 22 fixed bytes lie inside what was read.
        for (uint32_t p = length >= 4 ? length - 4 + 1 : 0; p-- > 0;) {
            if (p + kEndRecordSize > got) continue;
            if (LoadLe32(buffer + p) == kEndSignature) {
                *position = s + p;
                std::memcpy(record, buffer + p, kEndRecordSize);
                return true;
            }
        }
        if (s == floor) return false;
        if (s - floor > kSearchStep) {
            s -= kSearchStep;
        } else {
            length = static_cast<uint32_t>(s - floor);
            s = floor;
        }
    }
}

SplitKind ProbeSplitArchive(VxZipFile& zf, const char* name) {
    if (Os().DriveKind(zf.fullName) != kDriveRemovable) return kNotSplit;
    uint32_t handle = Os().OpenToRead(name);
    if (handle == 0) return kNotSplit;

    SplitKind kind = kNotSplit;
    uint64_t size = 0;
    if (StartsWithSpanMarker(handle)) {
        kind = kFirstDiskOfSet;
    } else if (Os().Seek(handle, 0, &size, kFileEnd) == 0 && size >= kEndRecordSize) {
        HandleWindowReader reader(handle);
        uint64_t position = 0;
        uint8_t record[kEndRecordSize];
        if (FindEndRecord(reader, zf.stubSize, size, &position, record) &&
            LoadLe16(record + 4) != 0) {
            kind = kLastDiskOfSet;
        }
    }
    Os().Close(handle);
    return kind;
}

void ReadEndRecord(VxZipFile& zf) {
    if (zf.archiveSize < kEndRecordSize) ArchiveError(kZipTooSmall);

    SplitKind kind = ProbeSplitArchive(zf, zf.archiveSpec);
    if (kind != kNotSplit) {
        if (zf.stream != nullptr && zf.stream->IsOpen()) zf.stream->Close();
        zf.split = 1;
        if (kind == kFirstDiskOfSet) WaitForDisk(zf, ArchiveReporter::kLastDisk);
        ReopenArchive(zf);
    }
    if (zf.archiveSize < kEndRecordSize) ArchiveError(kZipTooSmall);

    StreamWindowReader reader(zf);
    uint64_t position = 0;
    uint8_t record[kEndRecordSize];
    if (!FindEndRecord(reader, zf.stubSize, zf.archiveSize, &position, record)) {
        ArchiveError(kZipNoCentral);
    }
    zf.zip64End = ReadZip64End(zf, record, position);

    uint16_t commentLength = LoadLe16(record + 20);
    std::free(zf.endRecord);
    // One byte more than the record holds, so the comment is terminated.
    zf.endRecord = static_cast<uint8_t*>(std::calloc(kEndRecordSize + commentLength + 1u, 1));
    if (zf.endRecord == nullptr) FatalError(kErrNoDirectoryMemory, "");
    std::memcpy(zf.endRecord, record, kEndRecordSize);
    if (commentLength != 0) {
        zf.stream->Seek(static_cast<int64_t>(position + kEndRecordSize), kFileBegin);
        ReadArchive(zf, zf.endRecord + kEndRecordSize, commentLength);  // short read not reported
    }
}
