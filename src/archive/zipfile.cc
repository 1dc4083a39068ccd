// archive/zipfile.cc: the archive object, its file, and archives split over
// removable disks.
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
#include "archive/readahead.h"
#include "console/messages.h"

namespace {

// Copies at most kMaxPath characters and terminates.
void CopyText(char* out, const char* in) {
    size_t n = std::strlen(in);
    if (n > kMaxPath) n = kMaxPath;
    std::memmove(out, in, n);
    out[n] = '\0';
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
    const uint32_t handle = Os().OpenToRead(zf.archiveSpec);
    if (handle != 0) {
        zf.stream = new (std::nothrow) ReadAheadFile(handle, zf.name);
        if (zf.stream == nullptr) Os().Close(handle);
    }
    if (zf.stream == nullptr || !zf.stream->IsOpen()) {
        delete zf.stream;
        zf.stream = nullptr;
        if (Os().LastError() == 2) FatalError(kErrCantOpenWrite, zf.name);
        FatalError(kErrCantOpenZip, zf.name);
    }
    zf.archiveSize = zf.stream->Seek(0, kFileEnd);
    // The program's own file begins with the program, whose code and data
    // may hold any bytes, signatures included: the archive lies behind it.
    zf.stubSize = 0;
    if (Os().IsOwnFile(zf.stream->handle)) {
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
    if (Os().QueryFullName(zf.archiveSpec, zf.fullName, sizeof zf.fullName) != 0) {
        std::memcpy(zf.fullName, zf.archiveSpec, sizeof zf.fullName);
    }

    delete zf.stream;
    zf.stream = nullptr;
    OpenArchiveStream(zf);
    zf.driveKind = Os().DriveKind(zf.fullName);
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

void WaitForDisk(VxZipFile& zf, int number) {
    if (zf.reporter == nullptr || !zf.reporter->NeedDisk(number)) FatalError(kErrAborted, "");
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
    if (Os().QueryVolumeLabel(zf.archiveSpec, label, sizeof label) != 0) return -1;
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

void FreeDirectory(VxZipFile& zf) {
    std::free(zf.endRecord);
    zf.endRecord = nullptr;
    while (zf.chunks != nullptr) {
        DirectoryChunk* next = zf.chunks->next;
        std::free(zf.chunks);
        zf.chunks = next;
    }
    std::free(zf.entries);
    zf.entries = nullptr;
    std::free(zf.spans);
    zf.spans = nullptr;
    zf.spanCount = 0;
}
