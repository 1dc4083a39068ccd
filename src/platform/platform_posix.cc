// The platform layer of the program: each Os… operation forwards to its Linux
// implementation in posix_impl.cc.
#include "platform/platform.h"
#include "platform/posix_impl.h"

// Each Os… function here passes its arguments through unchanged and returns the posix result as it
// is. platform_sim.cc defines the same names with test behaviour on top, so a program links one of
// the two files, not both.
uint32_t OsOpen(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                uint32_t attributes) {
    return posix::Open(name, access, sharing, action, attributes);
}
// The result and *actual come straight from posix::Read, with no trimming of the count.
uint32_t OsRead(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) {
    return posix::Read(handle, buffer, count, actual);
}
// The full count goes to posix::Write here; the simulated layer instead caps writes to handles
// from 3 up by a quota and can silence handles 1 and 2.
uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) {
    return posix::Write(handle, buffer, count, actual);
}
// Closes any handle the other calls return, files and output handles alike, through the real
// layer.
uint32_t OsClose(uint32_t handle) { return posix::Close(handle); }
uint32_t OsSeek(uint32_t handle, int64_t distance, uint64_t* newPosition, uint32_t method) {
    return posix::Seek(handle, distance, newPosition, method);
}
uint32_t OsTruncateHere(uint32_t handle) { return posix::TruncateHere(handle); }
uint32_t OsQueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                          uint32_t* written) {
    return posix::QueryFileTimes(handle, created, accessed, written);
}
uint32_t OsSetFileTime(uint32_t handle, uint32_t written) {
    return posix::SetFileTime(handle, written);
}
const uint8_t* OsMapRead(uint32_t handle, uint64_t offset, uint32_t count) {
    return posix::MapRead(handle, offset, count);
}
uint32_t OsUnmap(const uint8_t* view, uint32_t count) { return posix::Unmap(view, count); }

uint32_t OsQueryAttributes(const char* path, uint32_t* attributes) {
    return posix::QueryAttributes(path, attributes);
}
uint32_t OsSetAttributes(const char* path, uint32_t attributes) {
    return posix::SetAttributes(path, attributes);
}
// The handle returned here is what OsFindNext and OsFindEnd take; the simulated layer treats a
// zero handle as a failed search.
uint32_t OsFindFirst(const char* path, FindData* out) { return posix::FindFirst(path, out); }
uint32_t OsFindNext(uint32_t findHandle, FindData* out) {
    return posix::FindNext(findHandle, out);
}
uint32_t OsFindEnd(uint32_t findHandle) { return posix::FindEnd(findHandle); }
// Reads back the error the posix layer recorded last; the simulated layer records its own
// not-ready error there through posix::RecordError, so this call reports it too.
int32_t OsLastError() { return posix::LastError(); }
uint32_t OsCreateDir(const char* path) { return posix::CreateDir(path); }
uint32_t OsDelete(const char* path) { return posix::Delete(path); }
uint32_t OsSetEaList(const char* path, const uint8_t* list, uint32_t size) {
    return posix::SetEaList(path, list, size);
}
uint32_t OsOpenDirectory(const char* path) { return posix::OpenDirectory(path); }
uint32_t OsQueryBeneath(uint32_t dir, const char* name, FindData* out) {
    return posix::QueryBeneath(dir, name, out);
}
uint32_t OsCreateDirBeneath(uint32_t dir, const char* name) {
    return posix::CreateDirBeneath(dir, name);
}
uint32_t OsOpenDirBeneath(uint32_t dir, const char* name) {
    return posix::OpenDirBeneath(dir, name);
}
// The handle returned here is the one OsCommitOutput, OsDiscardOutput and the OsSetHandle… calls
// take.
uint32_t OsCreateOutput(uint32_t dir, const char* name, uint32_t how) {
    return posix::CreateOutput(dir, name, how);
}
uint32_t OsCommitOutput(uint32_t handle) { return posix::CommitOutput(handle); }
uint32_t OsDiscardOutput(uint32_t handle) { return posix::DiscardOutput(handle); }
uint32_t OsSetHandleAttributes(uint32_t handle, uint32_t attributes) {
    return posix::SetHandleAttributes(handle, attributes);
}
uint32_t OsSetHandleEaList(uint32_t handle, const uint8_t* list, uint32_t size) {
    return posix::SetHandleEaList(handle, list, size);
}

uint32_t OsQueryVolumeLabel(const char* drive, char* buffer, uint32_t size) {
    return posix::QueryVolumeLabel(drive, buffer, size);
}
uint32_t OsSetVolumeLabel(const char* drive, char* label) {
    return posix::SetVolumeLabel(drive, label);
}
uint32_t OsDriveKind(const char* drive) { return posix::DriveKind(drive); }
uint32_t OsFileSystemName(const char* destination, char* out) {
    return posix::FileSystemName(destination, out);
}

// The simulated layer treats handles below 3 as the standard streams when writing.
uint32_t OsStdHandle(uint32_t kind) { return posix::StdHandle(kind); }
uint32_t OsIsTerminal(uint32_t handle) { return posix::IsTerminal(handle); }
uint32_t OsConsoleSize(uint32_t* columns, uint32_t* lines) {
    return posix::ConsoleSize(columns, lines);
}
uint32_t OsInstallBreakHandler(void (*handler)(int)) {
    return posix::InstallBreakHandler(handler);
}
uint32_t OsDrainKeyboard() { return posix::DrainKeyboard(); }
uint32_t OsNamesCaseSensitive() { return posix::NamesCaseSensitive(); }
char* OsUpperCase(char* text) { return posix::UpperCase(text); }
const char* OsFindDriveColon(const char* text, int which) {
    return posix::FindDriveColon(text, which);
}
// Reads the real keyboard; the simulated layer can replace this with a key script, and then
// OsDrainKeyboard does nothing.
int OsReadKey() { return posix::ReadKey(); }
void OsRestoreTerminal() { posix::RestoreTerminal(); }
// The simulated layer can set another path here through SimSetOwnPath; this layer always asks
// posix::OwnPath.
uint32_t OsOwnPath(char* buffer, uint32_t size) { return posix::OwnPath(buffer, size); }
uint32_t OsOpenToRead(const char* path) { return posix::OpenToRead(path); }
uint32_t OsIsOwnFile(uint32_t handle) { return posix::IsOwnFile(handle); }
void OsSetArgv0(const char* argv0) { posix::SetArgv0(argv0); }
void OsToday(int* year, int* month, int* day) { posix::Today(year, month, day); }
void OsLocaleDateFormat(int* dateFormat, int* country) {
    posix::LocaleDateFormat(dateFormat, country);
}
// Ends the process through posix::Exit directly; the simulated layer first calls a trap set by
// SimSetExitTrap.
void OsExit(int code) { posix::Exit(code); }
