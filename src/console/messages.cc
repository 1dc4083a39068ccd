// Placeholder stubs; replaced by the reports module.
#include "console/messages.h"

#include "platform/platform.h"

int gExitStatus = 0;
void FatalError(int n, const char*, bool) { OsExit(n); }
void FatalErrorWithHelp(int n, const char* t) { FatalError(n, t, true); }
void ArchiveError(int n, const char*) { OsExit(n + 149); }
void Warning(int, const char*, bool) { gExitStatus = 1; }
void SetArchiveReleaseHook(void (*)()) {}
