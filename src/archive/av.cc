// Placeholder stubs; replaced by the authenticity verification.
#include "archive/av.h"

void ZipAV::Clear() { sum = 0; recordCount = 0; marked = 0; record = nullptr; }
void ZipAV::AddEntry(const ZipEntry*) {}
void ZipAV::BeforeDecoding(const ZipEntry*) {}
void ZipAV::AfterDecoding(const ZipEntry*) {}
void ZipAV::CrcFailed(const ZipEntry*, uint32_t) {}
void ZipAV::Passed(const ZipEntry*) {}
void ZipAV::Verify() {}
bool IsAvMarked(const ZipEntry*) { return false; }
