// Placeholder stubs; replaced by the POSIX platform layer.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

FindFile::~FindFile() { if (handle) OsFindEnd(handle); }
uint32_t OsOpen(const char*, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t OsRead(uint32_t, void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t OsWrite(uint32_t, const void*, uint32_t, uint32_t* a) { *a = 0; return 1; }
uint32_t OsClose(uint32_t) { return 1; }
uint32_t OsSeek(uint32_t, int32_t, uint32_t*, uint32_t) { return 1; }
uint32_t OsTruncateHere(uint32_t) { return 1; }
uint32_t OsQueryFileTimes(uint32_t, uint32_t*, uint32_t*, uint32_t*) { return 1; }
uint32_t OsSetFileTime(uint32_t, uint32_t) { return 1; }
uint32_t OsQueryAttributes(const char*, uint32_t*) { return 1; }
uint32_t OsSetAttributes(const char*, uint32_t) { return 1; }
uint32_t OsFindFirst(const char*, FindData*) { return 0; }
uint32_t OsFindNext(uint32_t, FindData*) { return 1; }
uint32_t OsFindEnd(uint32_t) { return 1; }
int32_t OsLastError() { return 0; }
uint32_t OsCreateDir(const char*) { return 1; }
uint32_t OsDelete(const char*) { return 1; }
uint32_t OsSetEaList(const char*, const uint8_t*, uint32_t) { return 1; }
uint32_t OsQueryVolumeLabel(const char*, char* b, uint32_t s) { if (s) b[0] = 0; return 1; }
uint32_t OsSetVolumeLabel(const char*, char*) { return 1; }
uint32_t OsDriveKind(const char*) { return kDriveFixed; }
uint32_t OsFileSystemName(const char*, char*) { return 1; }
uint32_t OsStdHandle(uint32_t k) { return k; }
uint32_t OsConsoleSize(uint32_t* c, uint32_t* l) { *c = 80; *l = 23; return 0; }
uint32_t OsInstallBreakHandler(void (*)(int)) { return 0; }
uint32_t OsDrainKeyboard() { return 0; }
uint32_t OsNamesCaseSensitive() { return 0; }
char* OsUpperCase(char* t) { for (char* p = t; *p; ++p) if (*p >= 'a' && *p <= 'z') *p -= 32; return t; }
const char* OsFindDriveColon(const char* t, int which) { return which == 1 ? strchr(t, ':') : strrchr(t, ':'); }
int OsReadKey() { return 3; }
void OsRestoreTerminal() {}
uint32_t OsOwnPath(char*, uint32_t) { return 1; }
void OsToday(int* y, int* m, int* d) { *y = 1997; *m = 5; *d = 1; }
void OsLocaleDateFormat(int* f, int* c) { *f = 0; *c = 1; }
void OsExit(int code) { std::exit(code); }
