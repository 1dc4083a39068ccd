// archive/readahead.h: the archive file, read ahead where members are small.
// Read member by member, an archive of small files costs a call for each
// local header and another for each member's data. Told (ExpectRead) that a
// small member comes, this stream reads the member's header, name, extra
// field and data with one call, and while members are read in the order they
// lie, one read of a whole buffer serves the members next to it too. Every
// other read (the directory, the data of large members) goes straight into
// the caller's buffer, as a plain file stream's does. Reads are made at the
// stream's own position, so a seek costs no call at all; the system's file
// pointer is never used. The buffer (kReadAheadSize) is made at the first
// read ahead and lives as long as the stream.
#pragma once

#include <cstdint>

#include "codec/stream.h"

constexpr uint32_t kReadAheadSize = 128 * 1024;

class ReadAheadFile : public StreamFile {
public:
    // Takes over openHandle (0: none), as StreamFile does.
    ReadAheadFile(uint32_t openHandle, const char* name);
    ~ReadAheadFile() override;
    ReadAheadFile(const ReadAheadFile&) = delete;
    ReadAheadFile& operator=(const ReadAheadFile&) = delete;

    uint32_t Read(void* buffer, uint32_t count, uint32_t* actual) override;
    uint64_t Seek(int64_t distance, uint32_t method) override;
    uint32_t Rewind() override;
    void Close() override;
    // count, when not 0, is the whole of a small member about to be read:
    // reads from here on may fill the buffer, until a hint of 0.
    void ExpectRead(uint32_t count) override;

private:
    // Fills the buffer from the position on; false when the read failed.
    bool Fill(uint32_t want);

    uint8_t* buffer_ = nullptr;
    uint64_t bufferStart_ = 0;  // the file position of buffer_[0]
    uint32_t bufferUsed_ = 0;   // the bytes of the file it holds
    uint64_t lastEnd_ = 0;      // where the last read from the file ended
    uint32_t expected_ = 0;     // the small member being read, or 0
};
