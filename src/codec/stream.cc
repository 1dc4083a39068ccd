// Byte streams over a file handle (StreamFile) or a caller's memory block
// (StreamBuf). No buffering: every operation is one platform call or one copy.
#include "codec/stream.h"

#include <cstring>

// ---- StreamFile ----------------------------------------------------------------

StreamFile::StreamFile(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                       uint32_t attributes) {
    size_t n = std::strlen(name);
    if (n >= sizeof this->name) n = sizeof this->name - 1;
    std::memcpy(this->name, name, n);
    this->name[n] = '\0';
    handle = Os().Open(name, access, sharing, action, attributes);
    if (handle == 0) return;  // the caller asks IsOpen
    // The file's record as it is now; its size is what Size answers.
    uint32_t search = Os().FindFirst(name, &info);
    if (search != 0) Os().FindEnd(search);
    else info = FindData{};
}

StreamFile::StreamFile(uint32_t openHandle, const char* name) : handle(openHandle) {
    size_t n = std::strlen(name);
    if (n >= sizeof this->name) n = sizeof this->name - 1;
    std::memcpy(this->name, name, n);
    this->name[n] = '\0';
}

StreamFile::~StreamFile() { Close(); }

// A stream whose open failed never touches handle 0 (standard input).
uint32_t StreamFile::Read(void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    if (handle == 0) return 1;
    uint32_t result = Os().Read(handle, buffer, count, actual);
    position += *actual;
    return result;
}

uint32_t StreamFile::Write(const void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    if (handle == 0) return 1;
    uint32_t result = Os().Write(handle, buffer, count, actual);
    position += *actual;
    // A short count is how a full disk shows.
    return (result != 0 || *actual < count) ? 1 : 0;
}

uint32_t StreamFile::IsOpen() { return handle != 0 ? 1 : 0; }

uint64_t StreamFile::Size() { return info.size; }

uint64_t StreamFile::Seek(int64_t distance, uint32_t method) {
    if (handle != 0) Os().Seek(handle, distance, &position, method);  // failure: unchanged
    return position;
}

uint32_t StreamFile::Rewind() {
    if (handle != 0) Os().Seek(handle, 0, nullptr, kFileBegin);
    position = 0;
    return 1;
}

void StreamFile::TruncateHere() {
    if (handle != 0) Os().TruncateHere(handle);
}

void StreamFile::Close() {
    if (handle == 0) return;
    Os().Close(handle);
    handle = 0;
}

// ---- StreamBuf -----------------------------------------------------------------

StreamBuf::StreamBuf(void* memory, uint32_t capacity)
    : base(static_cast<uint8_t*>(memory)), start(base), cursor(base), capacity(capacity) {}

StreamBuf::~StreamBuf() {
    base = nullptr;
    start = nullptr;
    cursor = nullptr;
}

uint32_t StreamBuf::Read(void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    if (base == nullptr) return 1;
    uint32_t n = capacity - used;
    if (count < n) n = count;
    if (n != 0) std::memcpy(buffer, cursor, n);
    cursor += n;
    used += n;
    *actual = n;
    return 0;
}

uint32_t StreamBuf::Write(const void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    // The whole write fits or nothing is copied: the block is never overrun.
    if (count > capacity - used || (base == nullptr && count != 0)) return 1;
    if (count != 0) std::memcpy(cursor, buffer, count);
    cursor += count;
    used += count;
    written += count;
    *actual = count;
    return 0;
}

uint64_t StreamBuf::Size() { return written; }

uint32_t StreamBuf::Rewind() {
    if (start != nullptr) cursor = start;
    return 1;
}
