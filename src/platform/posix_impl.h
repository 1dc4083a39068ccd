// platform/posix_impl.h: the real Linux implementations of the Os… operations,
// shared by the two platform libraries. platform_posix forwards every Os…
// operation here; platform_sim forwards most of them and replaces the few it
// simulates. Nothing outside src/platform/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace posix {

// The last-error codes this layer records (OsLastError).
constexpr int32_t kErrNotReady = 1;      // no medium, I/O error, no device
constexpr int32_t kErrAccessDenied = 2;  // permission, read-only file or file system
constexpr int32_t kErrOther = 3;         // every other failure

// Records the code for an errno value; answers 1 so failures can end with
// `return Fail(errno);`.
uint32_t Fail(int errnoValue);
void RecordError(int32_t code);

// Makes an absolute, lexically clean path for `path` (null or empty: the
// current directory): the nearest existing ancestor resolved with realpath,
// then the components that do not exist yet. Answers false when it does not
// fit in size bytes or the current directory cannot be learned.
bool ResolvePath(const char* path, char* out, size_t size);
// True when the text names a drive by letter ("A:", "C:\", ...): no such
// drive exists here.
bool IsDriveLetterText(const char* text);
// True when `path` (already resolved) is `folder` or lies below it.
bool IsUnder(const char* path, const char* folder);

uint32_t Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
              uint32_t attributes);
uint32_t Read(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual);
uint32_t Write(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual);
uint32_t Close(uint32_t handle);
uint32_t Seek(uint32_t handle, int64_t distance, uint64_t* newPosition, uint32_t method);
uint32_t TruncateHere(uint32_t handle);
uint32_t QueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                        uint32_t* written);
uint32_t SetFileTime(uint32_t handle, uint32_t written);
const uint8_t* MapRead(uint32_t handle, uint64_t offset, uint32_t count);
uint32_t Unmap(const uint8_t* view, uint32_t count);

uint32_t QueryAttributes(const char* path, uint32_t* attributes);
uint32_t SetAttributes(const char* path, uint32_t attributes);
uint32_t FindFirst(const char* path, FindData* out);
uint32_t FindNext(uint32_t findHandle, FindData* out);
uint32_t FindEnd(uint32_t findHandle);
int32_t LastError();
uint32_t CreateDir(const char* path);
uint32_t Delete(const char* path);
uint32_t SetEaList(const char* path, const uint8_t* list, uint32_t size);

uint32_t OpenDirectory(const char* path);
uint32_t QueryBeneath(uint32_t dir, const char* name, FindData* out);
uint32_t CreateDirBeneath(uint32_t dir, const char* name);
uint32_t OpenDirBeneath(uint32_t dir, const char* name);
uint32_t CreateOutput(uint32_t dir, const char* name, uint32_t how);
uint32_t CommitOutput(uint32_t handle);
uint32_t DiscardOutput(uint32_t handle);
uint32_t SetHandleAttributes(uint32_t handle, uint32_t attributes);
uint32_t SetHandleEaList(uint32_t handle, const uint8_t* list, uint32_t size);
// Removes the temporary files of outputs not yet committed. Safe in a signal
// handler; also runs at exit.
void DropPendingOutputs();
// On: names below a directory handle are resolved by the walk of one
// component at a time even where the kernel has openat2 (tests).
void UseWalkResolution(bool on);

uint32_t QueryVolumeLabel(const char* drive, char* buffer, uint32_t size);
uint32_t SetVolumeLabel(const char* drive, char* label);
uint32_t DriveKind(const char* drive);
uint32_t FileSystemName(const char* destination, char* out);

uint32_t StdHandle(uint32_t kind);
uint32_t IsTerminal(uint32_t handle);
uint32_t ConsoleSize(uint32_t* columns, uint32_t* lines);
uint32_t InstallBreakHandler(void (*handler)(int));
uint32_t DrainKeyboard();
uint32_t NamesCaseSensitive();
char* UpperCase(char* text);
const char* FindDriveColon(const char* text, int which);
int ReadKey();
void RestoreTerminal();
uint32_t OwnPath(char* buffer, uint32_t size);
uint32_t OpenToRead(const char* path);
uint32_t IsOwnFile(uint32_t handle);
void SetArgv0(const char* argv0);
void Today(int* year, int* month, int* day);
void LocaleDateFormat(int* dateFormat, int* country);
[[noreturn]] void Exit(int code);

// Date-time conversions (local time, ZIP layout). Times before 1980 become
// 1980-01-01 00:00:00, times after 2107 become 2107-12-31 23:59:58.
uint32_t ToDateTime(int64_t unixSeconds);
int64_t FromDateTime(uint32_t dateTime);
// The conversions keep what they learn of the local time zone for the run;
// a test that changes TZ calls this after tzset.
void ForgetTimeZone();

// OS/2 wildcard match of one name, letter case ignored: '*' any run, '?' one
// character or nothing at the end of the name or before '.', and a trailing
// ".*" also matches a name without that part ("*.*" matches every name).
bool WildcardMatch(const char* pattern, const char* name);

}  // namespace posix
