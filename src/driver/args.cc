// Placeholder stubs; replaced by the command-line reader.
#include "driver/args.h"

void ReadArguments(char**) {}
void ReadListFile(const char*, int) {}
uint32_t ReadListLine(char* b) { b[0] = 0; return 0; }
void SetArchiveSpec(const char*) {}
int SetTargetDirectory(const char*) { return 0; }
void AddInclude(const char*) {}
void AddExclude(const char*) {}
void FinishIncludeList() {}
void FreeIncludeList() {}
void FreeSpecList(SpecNode**, uint32_t*) {}
