// Placeholder stubs; replaced by the byte streams.
#include "codec/stream.h"

StreamFile::StreamFile(const char*, uint32_t, uint32_t, uint32_t, uint32_t) {}
StreamFile::~StreamFile() {}
uint32_t StreamFile::Read(void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t StreamFile::Write(const void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t StreamFile::IsOpen() { return 0; }
uint32_t StreamFile::Size() { return 0; }
uint32_t StreamFile::Seek(int32_t, uint32_t) { return position; }
uint32_t StreamFile::Rewind() { return 1; }
void StreamFile::TruncateHere() {}
void StreamFile::Close() {}
StreamBuf::StreamBuf(void* m, uint32_t c)
    : base(static_cast<uint8_t*>(m)), start(base), cursor(base), capacity(c) {}
StreamBuf::~StreamBuf() {}
uint32_t StreamBuf::Read(void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t StreamBuf::Write(const void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t StreamBuf::Size() { return written; }
uint32_t StreamBuf::Rewind() { return 1; }
