// Placeholder stubs; replaced by the archive module.
#include "archive/zipfile.h"

VxZipFile* gArchive = nullptr;
VxZipFile::VxZipFile() {}
VxZipFile::~VxZipFile() {}
uint16_t VxZipFile::CommentLength() const { return endRecord ? LoadLe16(endRecord + 20) : 0; }
const char* VxZipFile::Comment() const { return endRecord ? reinterpret_cast<const char*>(endRecord + 22) : ""; }
int OpenNextArchive(VxZipFile&) { return 0; }
int ReadDirectory(VxZipFile&) { return 0; }
void CloseArchive(VxZipFile&) {}
void ReopenArchive(VxZipFile&) {}
uint32_t ReadArchive(VxZipFile&, void*, uint32_t) { return 0; }
uint32_t ReadArchiveExact(VxZipFile&, void*, uint32_t c) { return c; }
int ProbeSplitArchive(VxZipFile&, const char*) { return 0; }
void ChangeDisk(VxZipFile&, uint32_t) {}
int DiskNumberFromVolumeLabel(VxZipFile&) { return -1; }
int ReadCentralDirectory(VxZipFile&) { return 0; }
void FreeDirectory(VxZipFile&) {}
uint32_t SeekMemberData(VxZipFile&, const ZipEntry*) { return 0; }
