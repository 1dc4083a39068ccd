// archive/zipfile.h: the archive object and its file. Opens the archive file
// (the program's own file, by its path as it is), reads it, and follows
// archives split over removable disks, asking its reporter for each disk. It
// holds the end record, the comment and the central directory once they are
// read (endrecord.h, directory.h): entries stay in place in their chunks.
#pragma once

#include <cstdint>

#include "archive/av.h"
#include "archive/reporter.h"
#include "archive/zipentry.h"
#include "codec/stream.h"
#include "console/path.h"
#include "platform/platform.h"

// A piece of the central directory as read: next (older chunk), the bytes that
// hold whole headers, then the data and one spare byte.
struct DirectoryChunk {
    DirectoryChunk* next;
    uint32_t used;
    uint8_t data[1];
};

// Where a member, the central directory or the program in front of the
// archive lies: its disk (0 unless the archive is split), its start and the
// end of its bytes on that disk.
struct ArchiveSpan {
    uint32_t disk;
    uint64_t start;
    uint64_t end;
};

// The values of the Zip64 end record, read when the end record leaves any
// of its own to it (a field of all ones) and a locator points at it.
struct Zip64End {
    bool present = false;
    uint32_t thisDisk = 0;
    uint32_t directoryDisk = 0;
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
};

constexpr uint32_t kMaxChunk = 65368;
constexpr uint32_t kMaxEntries = 16383;
// Room for the archive file's path: the longest path the system gives.
constexpr uint32_t kArchivePathSize = 4096;

class VxZipFile {
public:
    VxZipFile();
    ~VxZipFile();
    VxZipFile(const VxZipFile&) = delete;
    VxZipFile& operator=(const VxZipFile&) = delete;

    char name[kPathSize] = {};  // the archive's path as shown, cut to kMaxPath characters
    char fullName[kArchivePathSize] = {};     // as the system reports it
    // The archive file's path, taken as it is: no wildcards, no separators
    // changed, never cut.
    char archiveSpec[kArchivePathSize] = {};
    // Answers the reader's questions; without one, a disk that is needed
    // ends the run (error 19).
    ArchiveReporter* reporter = nullptr;
    uint8_t* localExtra = nullptr;
    uint32_t driveKind = kDriveFixed;
    uint64_t archiveSize = 0;
    // The bytes of the running program in front of the archive when the
    // archive file is the program's own file (0 otherwise): nothing of the
    // archive is looked for among them.
    uint64_t stubSize = 0;
    uint16_t localExtraLength = 0;
    uint32_t entryCount = 0;
    DirectoryChunk* chunks = nullptr;
    uint8_t* endRecord = nullptr;   // 22 bytes + comment
    Zip64End zip64End;
    ZipEntry** entries = nullptr;
    ArchiveSpan* spans = nullptr;   // every member's and the directory's, by disk and start
    uint32_t spanCount = 0;
    uint32_t spanCursor = 0;        // the span after the last member looked up
    ZipAV av;
    uint32_t split = 0;
    uint32_t currentDisk = 0;
    StreamFile* stream = nullptr;

    uint16_t CommentLength() const;
    const char* Comment() const;
};

// Opens the archive file on the first call and answers 1; answers 0 on every
// later call (a run has one archive). An archive that cannot be opened ends
// the run.
int OpenNextArchive(VxZipFile& zf);
void CloseArchive(VxZipFile& zf);
void ReopenArchive(VxZipFile& zf);
// Reads from the current position; a split archive goes on from the next
// disk when this one ends. A failed read ends the run.
uint32_t ReadArchive(VxZipFile& zf, void* buffer, uint32_t count);
// Same, and fewer bytes than asked for end the run.
uint32_t ReadArchiveExact(VxZipFile& zf, void* buffer, uint32_t count);
// Asks the reporter for the disk (from 0) until the one put in carries its
// number in its label, or one without a label.
void ChangeDisk(VxZipFile& zf, uint32_t disk);
// Asks the reporter for the disk with the given number (from 1;
// ArchiveReporter::kLastDisk for the last); a refusal ends the run.
void WaitForDisk(VxZipFile& zf, int number);
int DiskNumberFromVolumeLabel(VxZipFile& zf);
// Releases the end record, the directory and the spans read so far.
void FreeDirectory(VxZipFile& zf);
