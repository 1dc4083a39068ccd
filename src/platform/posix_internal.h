// platform/posix_internal.h: what the files of the real platform (posix_*.cc)
// share with one another and with the simulated platform. Nothing outside
// src/platform/ includes this header, but tests of the platform itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace posix {

// The last-error codes this layer records (Platform::LastError).
constexpr int32_t kErrNotReady = 1;      // no medium, I/O error, no device
constexpr int32_t kErrAccessDenied = 2;  // permission, read-only file or file system
constexpr int32_t kErrOther = 3;         // every other failure

// The code recorded for an errno value.
int32_t ErrorCodeOf(int errnoValue);

// ---- Paths (posix_paths.cc) ---------------------------------------------------

// Copies text into a kPathSize work buffer; false when it does not fit.
bool CopyPath(char (&out)[kPathSize], const char* text);
// Removes one trailing '/' (not from "/" itself).
void StripOneSlash(char* path);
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
// Standard input, output and error are 0..2: a handle never takes their
// numbers, so 0 stays "no file" and a closed stdout never receives a file.
// Answers the descriptor (the old one closed when it moved), or -1 with
// errno set.
int AboveStdio(int fd);

// ---- Date-times (posix_time.cc) -------------------------------------------------

// Local time in the ZIP layout. Times before 1980 become 1980-01-01 00:00:00,
// times after 2107 become 2107-12-31 23:59:58.
uint32_t ToDateTime(int64_t unixSeconds);

// ---- Directory searches (posix_search.cc) ---------------------------------------

// OS/2 wildcard match of one name, letter case ignored: '*' any run, '?' one
// character or nothing at the end of the name or before '.', and a trailing
// ".*" also matches a name without that part ("*.*" matches every name).
bool WildcardMatch(const char* pattern, const char* name);

// ---- Attributes (posix_attributes.cc) -------------------------------------------

// The hidden, system and archived bits, kept in the extended attribute
// user.DOSATTRIB.
constexpr uint32_t kDosAttribBits = kAttrHidden | kAttrSystem | kAttrArchived;

// Stores the hidden, system and archived bits of attributes in user.DOSATTRIB
// (removes it when there are none); where the file system refuses extended
// attributes the bits are dropped.
void WriteDosAttrib(const char* path, uint32_t attributes);

// What a directory search and an attribute query need to know of a file,
// gathered by one statx call (stat where the kernel has no statx).
struct FileInfo {
    uint32_t mode = 0;
    uint64_t size = 0;
    int64_t accessed = 0;
    int64_t written = 0;
    int64_t created = 0;  // birth time where the file system keeps one, else ctime
};
// Looks a path up (following a final link unless follow is false). False with
// errno set when the path cannot be looked up.
bool StatPath(const char* path, bool follow, FileInfo* out);
// The search record of a file: its attributes (DOSATTRIB read unless the
// file is the one just made), date-times, size and name (at most 255
// characters).
void FillFindData(const char* path, const char* name, const FileInfo& info,
                  const FreshRecord& fresh, FindData* out);

void ForgetFresh(FreshRecord& fresh);
void RememberFresh(FreshRecord& fresh, const char* path);
bool IsFresh(const FreshRecord& fresh, const char* path);

// ---- Outputs not yet in place (posix_beneath.cc) --------------------------------

// An output made by CreateOutput, until it is closed.
struct OutputFile {
    int fd;
    uint32_t mode;  // known mode (type and permission bits)
    bool plain;     // made by the layer: no extended attributes yet
};
// The output open as handle, or null.
OutputFile* FindOutput(uint32_t handle);
// Forgets the output open as handle: a temporary file not committed goes.
void CloseOutput(uint32_t handle);
// Removes the temporary files of outputs not yet committed. Safe in a signal
// handler; also runs at exit.
void DropPendingOutputs();
// On: names below a directory handle are resolved by the walk of one
// component at a time even where the kernel has openat2 (tests).
void UseWalkResolution(bool on);

// ---- Signals (posix_process.cc, posix_terminal.cc) ------------------------------

// Installs the handler for SIGTERM and SIGHUP where their action is still the
// default one: pending outputs go and the terminal is restored before the
// signal ends the process as it would have.
void CatchEndingSignals();
// Restores the terminal's settings if a key read changed them; safe in a
// signal handler.
void RestoreTerminalSettings();

}  // namespace posix
