// archive/endrecord.h: the end of central directory record. It is looked for
// backwards from the end of the file, in windows of 1024 bytes, never among
// the bytes of the program in front of the archive; on a removable disk it
// also tells whether the archive is one of a set of disks.
#pragma once

#include <cstdint>

#include "archive/zipentry.h"

class VxZipFile;

// A reader of one window of a file: fills buffer with count bytes from
// position start, answers the bytes it got.
class WindowReader {
public:
    virtual ~WindowReader() = default;
    virtual uint32_t ReadAt(uint64_t start, uint8_t* buffer, uint32_t count) = 0;
};

// The backward search over the bytes from floor (the end of the running
// program's image, or 0) to size. Answers true with *position (of the record
// in the file) and a copy of its 22 fixed bytes, or false when the window at
// floor holds none.
bool FindEndRecord(WindowReader& reader, uint64_t floor, uint64_t size, uint64_t* position,
                   uint8_t record[kEndRecordSize]);

// What a file on a removable disk says of the set it belongs to.
enum SplitKind : int {
    kNotSplit = 0,
    kFirstDiskOfSet = 1,  // it starts with the spanning marker: the last disk is needed
    kLastDiskOfSet = 2,   // its end record belongs to a disk other than the first
};
SplitKind ProbeSplitArchive(VxZipFile& zf, const char* name);

// Finds the end record (asking for the last disk of a set first), keeps it
// with the comment in zf.endRecord and the Zip64 end record's values, where
// it leaves any to that record, in zf.zip64End, and leaves the central
// directory to be read. An archive too small, without an end record, or
// whose Zip64 locator does not lead to a Zip64 end record ends the run.
void ReadEndRecord(VxZipFile& zf);
