// archive/readahead.cc: the archive file, read ahead where members are small.
//
// A fill reads a whole buffer only when it goes on where the last read from
// the file ended: members read in the order they lie. A member looked up
// elsewhere (entries sorted by anything but their place in the file) fills
// no more than itself, so reading out of order never reads the archive many
// times over.

#include "archive/readahead.h"

#include <cstdlib>
#include <cstring>

ReadAheadFile::ReadAheadFile(uint32_t openHandle, const char* name)
    : StreamFile(openHandle, name) {}

ReadAheadFile::~ReadAheadFile() {
    ReadAheadFile::Close();
    std::free(buffer_);
}

void ReadAheadFile::ExpectRead(uint32_t count) { expected_ = count; }

bool ReadAheadFile::Fill(uint32_t want) {
    uint32_t size = lastEnd_ == position ? kReadAheadSize : want;
    if (size > kReadAheadSize) size = kReadAheadSize;
    bufferUsed_ = 0;
    bufferStart_ = position;
    uint32_t got = 0;
    if (Os().ReadAt(handle, position, buffer_, size, &got) != 0) return false;
    bufferUsed_ = got;
    lastEnd_ = position + got;
    return true;
}

uint32_t ReadAheadFile::Read(void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    if (handle == 0) return 1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    bool filled = false;
    while (done < count) {
        // What the buffer holds from the position on.
        if (position >= bufferStart_ && position - bufferStart_ < bufferUsed_) {
            uint32_t at = static_cast<uint32_t>(position - bufferStart_);
            uint32_t n = bufferUsed_ - at;
            if (n > count - done) n = count - done;
            std::memcpy(out + done, buffer_ + at, n);
            done += n;
            position += n;
            continue;
        }
        const uint32_t left = count - done;
        // A small member's bytes: one fill, then the buffer serves them.
        if (!filled && expected_ != 0 && left < kReadAheadSize / 2) {
            if (buffer_ == nullptr) buffer_ = static_cast<uint8_t*>(std::malloc(kReadAheadSize));
            if (buffer_ != nullptr) {
                filled = true;
                if (!Fill(expected_ > left ? expected_ : left)) {
                    *actual = done;
                    return 1;
                }
                if (bufferUsed_ == 0) break;  // the end of the file
                continue;
            }
        }
        // Anything else goes straight to the caller.
        uint32_t got = 0;
        uint32_t result = Os().ReadAt(handle, position, out + done, left, &got);
        done += got;
        position += got;
        lastEnd_ = position;
        if (result != 0) {
            *actual = done;
            return 1;
        }
        break;
    }
    *actual = done;
    return 0;
}

// Positions are only counted here: the next read is made where the stream
// stands. The end of the file is learned from the system.
uint64_t ReadAheadFile::Seek(int64_t distance, uint32_t method) {
    if (handle == 0) return position;
    if (method == kFileEnd) {
        uint64_t end = 0;
        if (Os().Seek(handle, distance, &end, kFileEnd) == 0) position = end;
        return position;
    }
    // In unsigned arithmetic: a distance from a damaged header may be any
    // 64-bit value. A seek before the start or past 2^64 leaves the
    // position unchanged, as the system's seek would.
    const uint64_t base = method == kFileCurrent ? position : 0;
    if (distance < 0) {
        const uint64_t back = uint64_t{0} - static_cast<uint64_t>(distance);
        if (back > base) return position;
        position = base - back;
    } else {
        const uint64_t forward = static_cast<uint64_t>(distance);
        if (forward > UINT64_MAX - base) return position;
        position = base + forward;
    }
    return position;
}

uint32_t ReadAheadFile::Rewind() {
    position = 0;
    return 1;
}

void ReadAheadFile::Close() {
    StreamFile::Close();
    bufferUsed_ = 0;
}
