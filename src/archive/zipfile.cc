// archive/zipfile.cc: the archive object, finding the archive files, the end
// record and comment, and archives split over removable disks.
//
// Every position the archive stores is used as an absolute position in the
// file that holds it: an archive appended to the program carries offsets that
// count from the start of the whole file (the builder of self-extracting files
// moves them).

#include "archive/zipfile.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/elfimage.h"
#include "console/messages.h"

namespace {

constexpr uint32_t kSearchWindow = 1024;
constexpr uint32_t kSearchStep = 1002;  // consecutive windows overlap by 22 bytes
constexpr uint32_t kProbeMarkerOffset = 87552;

// Copies at most kMaxPath characters and terminates.
void CopyText(char* out, const char* in) {
    size_t n = std::strlen(in);
    if (n > kMaxPath) n = kMaxPath;
    std::memmove(out, in, n);
    out[n] = '\0';
}

// A reader of one window of the file for the backward search of the end
// record: fills buffer with count bytes from position start, answers the bytes
// it got.
struct WindowReader {
    virtual uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) = 0;
    virtual ~WindowReader() = default;
};

// The backward search of the end record in windows of 1024 bytes, over the
// bytes from floor (the end of the running program's image, or 0) to size.
// Answers true with *position (of the record in the file) and a copy of its 22
// fixed bytes, or false when the window at floor holds none.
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

struct StreamWindowReader : WindowReader {
    explicit StreamWindowReader(VxZipFile& z) : zf(z) {}
    uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) override {
        zf.stream->Seek(static_cast<int64_t>(start), kFileBegin);
        return ReadArchive(zf, buffer, count);
    }
    VxZipFile& zf;
};

struct HandleWindowReader : WindowReader {
    explicit HandleWindowReader(uint32_t h) : handle(h) {}
    uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) override {
        uint32_t got = 0;
        if (OsSeek(handle, static_cast<int64_t>(start), nullptr, kFileBegin) != 0) return 0;
        if (OsRead(handle, buffer, count, &got) != 0) return 0;
        return got;
    }
    uint32_t handle;
};

// Asks the reporter for a disk; a refusal (or no one to ask) ends the run.
void WaitForDisk(VxZipFile& zf, int number) {
    if (zf.reporter == nullptr || !zf.reporter->NeedDisk(number)) FatalError(kErrAborted, "");
}

struct StreamImageReader : ImageReader {
    explicit StreamImageReader(StreamFile& s) : stream(s) {}
    bool ReadAt(uint64_t offset, uint8_t* buffer, uint32_t count) override {
        uint32_t got = 0;
        return stream.Seek(static_cast<int64_t>(offset), kFileBegin) == offset &&
               stream.Read(buffer, count, &got) == 0 && got == count;
    }
    StreamFile& stream;
};

// Opens the archive stream on the archive's path, as it is; the open-failure
// reports.
void OpenArchiveStream(VxZipFile& zf) {
    const uint32_t handle = OsOpenToRead(zf.archiveSpec);
    if (handle != 0) {
        zf.stream = new (std::nothrow) StreamFile(handle, zf.name);
        if (zf.stream == nullptr) OsClose(handle);
    }
    if (zf.stream == nullptr || !zf.stream->IsOpen()) {
        delete zf.stream;
        zf.stream = nullptr;
        if (OsLastError() == 2) FatalError(kErrCantOpenWrite, zf.name);
        FatalError(kErrCantOpenZip, zf.name);
    }
    zf.archiveSize = zf.stream->Seek(0, kFileEnd);
    // The program's own file begins with the program, whose code and data
    // may hold any bytes, signatures included: the archive lies behind it.
    zf.stubSize = 0;
    if (OsIsOwnFile(zf.stream->handle)) {
        StreamImageReader image(*zf.stream);
        zf.stubSize = ElfImageEnd(image);
    }
    zf.stream->Seek(0, kFileBegin);
}

}  // namespace

VxZipFile::VxZipFile() { av.Clear(); }

VxZipFile::~VxZipFile() {
    std::free(localExtra);
    localExtra = nullptr;
    CloseArchive(*this);
    // A stream left behind by a disk change that was never reopened.
    delete stream;
    stream = nullptr;
    FreeDirectory(*this);
}

uint16_t VxZipFile::CommentLength() const {
    return endRecord != nullptr ? LoadLe16(endRecord + 20) : 0;
}

const char* VxZipFile::Comment() const {
    return endRecord != nullptr ? reinterpret_cast<const char*>(endRecord + kEndRecordSize) : "";
}

// The archive is the program's own file: whatever its path holds (wildcard
// characters, backslashes, any length) is part of its name, so the path is
// opened as it is, once, and never searched for.
int OpenNextArchive(VxZipFile& zf) {
    if (zf.split || zf.name[0] != '\0') return 0;  // one archive a run
    zf.archiveSize = 0;
    CopyText(zf.name, zf.archiveSpec);
    if (OsQueryFullName(zf.archiveSpec, zf.fullName, sizeof zf.fullName) != 0) {
        std::memcpy(zf.fullName, zf.archiveSpec, sizeof zf.fullName);
    }

    delete zf.stream;
    zf.stream = nullptr;
    OpenArchiveStream(zf);
    zf.driveKind = OsDriveKind(zf.fullName);
    return 1;
}

uint32_t ReadArchive(VxZipFile& zf, void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (zf.stream == nullptr || zf.stream->Read(buffer, count, &got) != 0) {
        ArchiveError(kZipReading);
    }
    if (zf.split && got < count) {
        ChangeDisk(zf, zf.currentDisk + 1);
        uint32_t more = 0;
        if (zf.stream->Read(static_cast<uint8_t*>(buffer) + got, count - got, &more) != 0) {
            ArchiveError(kZipReading);
        }
        return got + more;
    }
    return got;
}

uint32_t ReadArchiveExact(VxZipFile& zf, void* buffer, uint32_t count) {
    if (ReadArchive(zf, buffer, count) != count) ArchiveError(kZipPremature);
    return count;
}

void ReopenArchive(VxZipFile& zf) {
    zf.archiveSize = 0;
    if (zf.stream != nullptr) {
        zf.stream->Close();
        delete zf.stream;
        zf.stream = nullptr;
    }
    OpenArchiveStream(zf);
}

int ReadDirectory(VxZipFile& zf) {
    if (zf.archiveSize < kEndRecordSize) ArchiveError(kZipTooSmall);

    int kind = ProbeSplitArchive(zf, zf.archiveSpec);
    if (kind != 0) {
        if (zf.stream != nullptr && zf.stream->IsOpen()) zf.stream->Close();
        zf.split = 1;
        if (kind == 1) WaitForDisk(zf, ArchiveReporter::kLastDisk);
        ReopenArchive(zf);
    }
    if (zf.archiveSize < kEndRecordSize) ArchiveError(kZipTooSmall);

    StreamWindowReader reader(zf);
    uint64_t position = 0;
    uint8_t record[kEndRecordSize];
    if (!FindEndRecord(reader, zf.stubSize, zf.archiveSize, &position, record)) {
        ArchiveError(kZipNoCentral);
    }

    // An archive whose end record leaves a value to the 64-bit record (a
    // locator right before it, and a field at its maximum) holds values this
    // reader cannot take; it ends cleanly instead of misreading them. A
    // 64-bit record next to an end record with real values (as streaming
    // writers leave) changes nothing.
    bool fieldFull = LoadLe16(record + 4) == 0xFFFF || LoadLe16(record + 6) == 0xFFFF ||
                     LoadLe16(record + 10) == 0xFFFF || LoadLe32(record + 12) == 0xFFFFFFFF ||
                     LoadLe32(record + 16) == 0xFFFFFFFF;
    if (fieldFull && position >= 20) {
        uint8_t locator[4];
        zf.stream->Seek(static_cast<int64_t>(position - 20), kFileBegin);
        if (ReadArchive(zf, locator, 4) == 4 && LoadLe32(locator) == 0x07064B50) {
            ArchiveError(kZipReading);
        }
    }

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
    return ReadCentralDirectory(zf);
}

int ProbeSplitArchive(VxZipFile& zf, const char* name) {
    if (OsDriveKind(zf.fullName) != kDriveRemovable) return 0;
    uint32_t handle = OsOpenToRead(name);
    if (handle == 0) return 0;

    uint8_t head[36] = {};
    uint32_t got = 0;
    if (OsRead(handle, head, sizeof head, &got) == 0) {
        if (got >= 4 && LoadLe32(head) == kSpanSignature) {
            OsClose(handle);
            return 1;
        }
        if (got >= 2 && head[0] == 'M' && head[1] == 'Z') {
            if (got >= 36 && LoadLe32(head + 32) == kSpanSignature) {
                OsClose(handle);
                return 1;
            }
            uint8_t later[36] = {};
            uint32_t laterGot = 0;
            if (OsSeek(handle, kProbeMarkerOffset, nullptr, kFileBegin) == 0 &&
                OsRead(handle, later, sizeof later, &laterGot) == 0 && laterGot >= 4 &&
                LoadLe32(later) == kSpanSignature) {
                OsClose(handle);
                return 1;
            }
        }
    }

    uint64_t size = 0;
    if (OsSeek(handle, 0, &size, kFileEnd) != 0 || size < kEndRecordSize) {
        OsClose(handle);
        return 0;
    }
    HandleWindowReader reader(handle);
    uint64_t position = 0;
    uint8_t record[kEndRecordSize];
    int kind = 0;
    if (FindEndRecord(reader, zf.stubSize, size, &position, record)) {
        kind = LoadLe16(record + 4) != 0 ? 2 : 0;
    }
    OsClose(handle);
    return kind;
}

void ChangeDisk(VxZipFile& zf, uint32_t disk) {
    for (;;) {
        if (zf.stream != nullptr && zf.stream->IsOpen()) {
            zf.stream->Close();
            delete zf.stream;
            zf.stream = nullptr;
        }
        WaitForDisk(zf, static_cast<int>(disk) + 1);
        ReopenArchive(zf);
        int v = DiskNumberFromVolumeLabel(zf);
        if (v == static_cast<int>(disk) + 1 || v == -1) {
            zf.currentDisk = disk;
            return;
        }
    }
}

int DiskNumberFromVolumeLabel(VxZipFile& zf) {
    char label[14] = {};
    if (OsQueryVolumeLabel(zf.archiveSpec, label, sizeof label) != 0) return -1;
    // The number written from the ninth character on; 0 without digits.
    int number = 0;
    for (const char* p = label + 8; *p >= '0' && *p <= '9' && number < 100000; ++p) {
        number = number * 10 + (*p - '0');
    }
    return number;
}

void CloseArchive(VxZipFile& zf) {
    if (zf.stream == nullptr || !zf.stream->IsOpen()) return;
    FreeDirectory(zf);
    zf.stream->Close();
    delete zf.stream;
    zf.stream = nullptr;
}
