// Placeholder stubs; replaced by the extraction engine.
#include "extract/extract.h"

ExtractState gExtract;
ZipExtract::ZipExtract(VxZipFile*, const char*) {}
ZipExtract::~ZipExtract() {}
int ZipExtract::ExtractEntry(const ZipEntry*) { return 0; }
uint32_t ZipExtract::ReadInput(uint8_t*, uint32_t) { return 0; }
uint32_t ZipExtract::WriteOutput(const uint8_t*, uint32_t c) { return c; }
int ZipExtract::CopyStored() { return 0; }
bool ZipExtract::OpenOutput(const ZipEntry*, uint8_t*) { return false; }
bool ZipExtract::OpenPrintDestination() { return false; }
int ExtractArchive(VxZipFile&) { return 0; }
void CopyEntryName(char* out, const char*, uint32_t) { out[0] = 0; }
void ToForwardSlashes(char* t) { for (; *t; ++t) if (*t == '\\') *t = '/'; }
void InflateSetup(ZipExtract*) {}
void WipeExtractSecrets() {}
