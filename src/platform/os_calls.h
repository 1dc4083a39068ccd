// platform/os_calls.h: the platform's operations under their former names,
// OsXxx(...) for Os().Xxx(...), while call sites move to the new form
// (scripts/rename-os-calls.sh). Goes when no call site needs it.
#pragma once

#include "platform/platform.h"

// Each forwarder calls Os() at the moment of the call, so a platform put in place with
// UsePlatform, even after startup, also serves the old name; arguments and results pass through
// unchanged.
inline uint32_t OsOpen(const char* name, uint32_t access, uint32_t sharing, uint32_t action, uint32_t attributes) { return Os().Open(name, access, sharing, action, attributes); }
inline uint32_t OsOpenToRead(const char* path) { return Os().OpenToRead(path); }
// A short *actual with result 0, not a result of 1, is what marks end of file.
inline uint32_t OsRead(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) { return Os().Read(handle, buffer, count, actual); }
// A full disk shows the same way: result 0 with *actual below count.
inline uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) { return Os().Write(handle, buffer, count, actual); }
inline uint32_t OsClose(uint32_t handle) { return Os().Close(handle); }
// distance is signed, so kFileEnd with -22 lands 22 bytes before the end; a target before the
// start fails and leaves the pointer where it was.
inline uint32_t OsSeek(uint32_t handle, int64_t distance, uint64_t* newPosition, uint32_t method) { return Os().Seek(handle, distance, newPosition, method); }
inline uint32_t OsTruncateHere(uint32_t handle) { return Os().TruncateHere(handle); }
inline uint32_t OsQueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed, uint32_t* written) { return Os().QueryFileTimes(handle, created, accessed, written); }
inline uint32_t OsSetFileTime(uint32_t handle, uint32_t written) { return Os().SetFileTime(handle, written); }
// A null view needs no report: the caller reads the bytes with OsRead instead, and OsLastError
// still answers what was recorded before.
inline const uint8_t* OsMapRead(uint32_t handle, uint64_t offset, uint32_t count) { return Os().MapRead(handle, offset, count); }
inline uint32_t OsUnmap(const uint8_t* view, uint32_t count) { return Os().Unmap(view, count); }
inline uint32_t OsDelete(const char* path) { return Os().Delete(path); }
inline int32_t OsLastError() { return Os().LastError(); }
// The handle OsFindFirst answers, 0 when nothing matches, is what OsFindNext and OsFindEnd take;
// OsFindNext's 1 covers both a failure and the end of the listing.
inline uint32_t OsFindFirst(const char* path, FindData* out) { return Os().FindFirst(path, out); }
inline uint32_t OsFindNext(uint32_t findHandle, FindData* out) { return Os().FindNext(findHandle, out); }
inline uint32_t OsFindEnd(uint32_t findHandle) { return Os().FindEnd(findHandle); }
inline uint32_t OsCreateDir(const char* path) { return Os().CreateDir(path); }
inline uint32_t OsQueryFullName(const char* path, char* out, uint32_t size) { return Os().QueryFullName(path, out, size); }
inline uint32_t OsQueryAttributes(const char* path, uint32_t* attributes) { return Os().QueryAttributes(path, attributes); }
inline uint32_t OsSetAttributes(const char* path, uint32_t attributes) { return Os().SetAttributes(path, attributes); }
inline uint32_t OsSetHandleAttributes(uint32_t handle, uint32_t attributes) { return Os().SetHandleAttributes(handle, attributes); }
inline uint32_t OsOpenDirectory(const char* path) { return Os().OpenDirectory(path); }
inline uint32_t OsQueryBeneath(uint32_t dir, const char* name, FindData* out) { return Os().QueryBeneath(dir, name, out); }
inline uint32_t OsCreateDirBeneath(uint32_t dir, const char* name) { return Os().CreateDirBeneath(dir, name); }
inline uint32_t OsOpenDirBeneath(uint32_t dir, const char* name) { return Os().OpenDirBeneath(dir, name); }
inline uint32_t OsCreateOutput(uint32_t dir, const char* name, uint32_t how) { return Os().CreateOutput(dir, name, how); }
inline uint32_t OsCommitOutput(uint32_t handle) { return Os().CommitOutput(handle); }
inline uint32_t OsDiscardOutput(uint32_t handle) { return Os().DiscardOutput(handle); }
inline uint32_t OsQueryVolumeLabel(const char* drive, char* buffer, uint32_t size) { return Os().QueryVolumeLabel(drive, buffer, size); }
// label is not const because the platform writes a space over the first '.' in the caller's own
// text; pass a copy to keep the original.
inline uint32_t OsSetVolumeLabel(const char* drive, char* label) { return Os().SetVolumeLabel(drive, label); }
inline uint32_t OsDriveKind(const char* drive) { return Os().DriveKind(drive); }
inline uint32_t OsFileSystemName(const char* destination, char* out) { return Os().FileSystemName(destination, out); }
inline uint32_t OsStdHandle(uint32_t kind) { return Os().StdHandle(kind); }
inline uint32_t OsIsTerminal(uint32_t handle) { return Os().IsTerminal(handle); }
inline uint32_t OsConsoleSize(uint32_t* columns, uint32_t* lines) { return Os().ConsoleSize(columns, lines); }
inline int OsReadKey() { return Os().ReadKey(); }
inline uint32_t OsDrainKeyboard() { return Os().DrainKeyboard(); }
inline void OsRestoreTerminal() { Os().RestoreTerminal(); }
inline void OsToday(int* year, int* month, int* day) { Os().Today(year, month, day); }
inline void OsLocaleDateFormat(int* dateFormat, int* country) { Os().LocaleDateFormat(dateFormat, country); }
// The handler is reset once it has run (SA_RESETHAND), so a second Ctrl-C gets the default action
// for SIGINT.
inline uint32_t OsInstallBreakHandler(void (*handler)(int)) { return Os().InstallBreakHandler(handler); }
// OsOwnPath may fall back to this text, so call this first and pass text that lives for the whole
// run.
inline void OsSetArgv0(const char* argv0) { Os().SetArgv0(argv0); }
inline uint32_t OsOwnPath(char* buffer, uint32_t size) { return Os().OwnPath(buffer, size); }
inline uint32_t OsIsOwnFile(uint32_t handle) { return Os().IsOwnFile(handle); }
inline uint32_t OsNamesCaseSensitive() { return Os().NamesCaseSensitive(); }
// Changes only a-z, in place, so bytes above 127 pass through; answering the same pointer lets the
// call sit inside an expression.
inline char* OsUpperCase(char* text) { return Os().UpperCase(text); }
// For "A:B:C", which == 1 points at index 1, and any other value points at index 3.
inline const char* OsFindDriveColon(const char* text, int which) { return Os().FindDriveColon(text, which); }
// The platform's BeforeExit runs first, then the run-time's exit with the registered clean-up;
// [[noreturn]] marks code after OsExit as unreachable.
[[noreturn]] inline void OsExit(int code) { Os().Exit(code); }
