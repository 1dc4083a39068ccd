// codec/stream.h: byte streams over a file handle (StreamFile) or a caller's
// memory block (StreamBuf). No buffering: each operation is one platform call
// or one memory copy. Streams are created with new, owned by whoever stores
// them, and deleted through VxStream.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class VxStream {
public:
    virtual ~VxStream() = default;
    // 0 success, 1 failure; *actual is the count moved.
    virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* actual) {
        (void)buffer; (void)count; *actual = 0; return 1;
    }
    virtual uint32_t Write(const void* buffer, uint32_t count, uint32_t* actual) {
        (void)buffer; (void)count; *actual = 0; return 1;
    }
    virtual uint32_t IsOpen() { return 0; }
    virtual uint64_t Size() { return 0; }
    // Answers the position afterwards (unchanged when the move failed).
    virtual uint64_t Seek(int64_t distance, uint32_t method) {
        (void)distance; (void)method; return 0;
    }
    virtual uint32_t Rewind() { return 0; }
    // A hint: the next reads take about count bytes from the position on (0:
    // nothing known). A stream that reads ahead may read them with one call.
    virtual void ExpectRead(uint32_t count) { (void)count; }
    virtual void TruncateHere() {}
    virtual void Close() {}

    uint64_t position = 0;
    char name[kPathSize] = {};
};

class StreamFile : public VxStream {
public:
    StreamFile(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
               uint32_t attributes);
    // A stream over a file the caller has opened (0: none); the stream owns
    // the handle from now on. name is kept as the stream's name, cut to 259
    // characters; the file's record stays empty.
    StreamFile(uint32_t openHandle, const char* name);
    ~StreamFile() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* actual) override;
    // 1 when fewer than count bytes were written (a full disk).
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* actual) override;
    uint32_t IsOpen() override;
    uint64_t Size() override;
    uint64_t Seek(int64_t distance, uint32_t method) override;
    uint32_t Rewind() override;
    void TruncateHere() override;
    void Close() override;

    uint32_t handle = 0;
    FindData info{};
};

class StreamBuf : public VxStream {
public:
    StreamBuf(void* memory, uint32_t capacity);
    ~StreamBuf() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* actual) override;
    // Refuses (1, nothing copied) a write that does not fit entirely.
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* actual) override;
    uint64_t Size() override;
    uint32_t Rewind() override;

    uint8_t* base;
    uint8_t* start;
    uint8_t* cursor;
    uint32_t capacity;
    uint32_t used = 0;
    uint32_t written = 0;
};
