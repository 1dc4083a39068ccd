// platform/platform.h: the file, directory, volume, drive, console and process
// services the program uses, as plain free functions. This is the only way the
// rest of the program reaches the operating system.
//
// Conventions kept by every operation:
// - Paths are NUL-terminated 8-bit texts of at most 259 characters with '/'
//   separators; the layer copies a path into a 260-byte buffer where it edits it.
// - Results are 0 for success and 1 for failure, unless stated otherwise.
//   Operations that hand out a handle answer the handle, or 0 on failure.
// - Date-times are 32-bit values in the ZIP layout: the DOS date word in the
//   high 16 bits (bits 31-25 years since 1980, 24-21 month, 20-16 day), the DOS
//   time word in the low 16 bits (15-11 hours, 10-5 minutes, 4-0 two-second
//   units). The ZIP date-time is local time.
// - Attribute bits are the DOS/OS/2 ones below.
// - Nothing here prints or exits (but OsExit).
//
// Two implementations stand behind this header: the real POSIX layer
// (platform_posix) and a simulated one for tests (platform_sim, see sim.h).
#pragma once

#include <cstddef>
#include <cstdint>

// File attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchived = 0x20;

// OsOpen access values.
constexpr uint32_t kAccessRead = 0;
constexpr uint32_t kAccessWrite = 1;
constexpr uint32_t kAccessReadWrite = 2;

// OsOpen sharing bits (accepted and ignored on POSIX).
constexpr uint32_t kShareRead = 1;   // others may read
constexpr uint32_t kShareWrite = 2;  // others may write

// OsOpen open actions.
constexpr uint32_t kOpenIfExists = 0x01;        // fail when the file is new
constexpr uint32_t kCreateIfNew = 0x10;         // fail when the file exists
constexpr uint32_t kReplaceOrCreate = 0x12;     // truncate or create

// OsSeek methods.
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;

// OsDriveKind results.
constexpr uint32_t kDriveRemovable = 5;
constexpr uint32_t kDriveFixed = 6;

// The record a directory search fills (also kept by StreamFile).
struct FindData {
    uint32_t attributes;  // kAttr* bits
    uint32_t created;     // date-time
    uint32_t accessed;    // date-time
    uint32_t written;     // date-time of the last write
    uint64_t size;        // bytes
    char name[260];       // the entry's name only, no directory part
};

// A directory search held as an object. Destroying it ends a search that is
// still open. handle is 0 when no search is open or the search has ended.
struct FindFile {
    uint32_t handle = 0;
    FindData data{};
    ~FindFile();
};

// ---- Files -----------------------------------------------------------------

// Opens or creates a file. attributes are used when a file is created: the
// read-only bit makes it read-only; hidden/system/archived are recorded.
// Answers the handle (never 0), or 0 on failure.
uint32_t OsOpen(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                uint32_t attributes);
// Reads up to count bytes; end of file is success with a smaller *actual.
uint32_t OsRead(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual);
// Writes count bytes; a full disk is success with a smaller *actual.
uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual);
uint32_t OsClose(uint32_t handle);
// Moves the file pointer; *newPosition (may be null) is stored only on success.
// Positions are 64-bit: files of 4 GiB and more are measured and reached
// (a stored 32-bit offset is a distance from the beginning like any other).
// A position before the start of the file fails and moves nothing.
uint32_t OsSeek(uint32_t handle, int64_t distance, uint64_t* newPosition, uint32_t method);
// The file ends at the current file pointer.
uint32_t OsTruncateHere(uint32_t handle);
// Each out may be null.
uint32_t OsQueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                          uint32_t* written);
// Sets only the last-write date-time of an open file.
uint32_t OsSetFileTime(uint32_t handle, uint32_t written);
// Makes count bytes of an open regular file, from offset on, readable in
// memory (a private, read-only view, read in order). The whole range must lie
// inside the file as it is measured at the call; otherwise, and whenever the
// system cannot map the file, the answer is null and the caller reads
// instead (OsLastError is left as it was). Answers the address of the byte
// at offset. The file pointer does not move. Touching bytes of a view that a
// shrinking file has lost since the call ends the process (SIGBUS), so
// callers keep views small and short-lived.
const uint8_t* OsMapRead(uint32_t handle, uint64_t offset, uint32_t count);
// Ends a view made by OsMapRead (its address and count).
uint32_t OsUnmap(const uint8_t* view, uint32_t count);

// ---- Paths and directories -------------------------------------------------

// Answers only kAttrDirectory and kAttrArchived in *attributes.
uint32_t OsQueryAttributes(const char* path, uint32_t* attributes);
// One trailing '/' is removed. The low byte holds kAttr* bits; when the high 16
// bits hold a Unix file mode (any S_IFMT bits), its permission bits 0777 are
// applied as well. A directory's permission bits change only through such a
// mode: it never takes the read-only bit, and clearing that bit grants it
// nothing. The mode is applied last, after the hidden, system and archived
// bits, so taking write permission away cannot keep those from being stored.
uint32_t OsSetAttributes(const char* path, uint32_t attributes);
// Starts a search with the OS/2 wildcard rules ('*', '?', "*.*" matches every
// name), letter case ignored, never "." or "..". A path ending in '/' searches
// "*.*" in that directory; a path without wildcards is looked up directly.
// Answers a find handle, or 0 when nothing matches.
uint32_t OsFindFirst(const char* path, FindData* out);
// 1 also when no entry is left.
uint32_t OsFindNext(uint32_t findHandle, FindData* out);
uint32_t OsFindEnd(uint32_t findHandle);
// The last recorded OS error code: 1 for "device not ready" conditions, 2 for
// "access denied" conditions, other codes as recorded; 0 until one is recorded.
int32_t OsLastError();
// Makes one directory (the parent must exist). Result as usual.
uint32_t OsCreateDir(const char* path);
// Deletes one file.
uint32_t OsDelete(const char* path);
// Attaches an OS/2 FEA2LIST (cbList, then FEA2 entries) to a file or directory
// as `user.` extended attributes. The list is validated first; a malformed
// list attaches nothing and answers 1. One trailing '/' is removed.
uint32_t OsSetEaList(const char* path, const uint8_t* list, uint32_t size);

// ---- Output below a directory ----------------------------------------------
//
// Extraction writes below one directory and nowhere else. These operations
// take a handle of that directory (OsOpenDirectory) and a '/'-separated name
// below it. The directories on the way are resolved without leaving it: a
// symbolic link among them that leads outside (an absolute one, or one that
// climbs above the directory) fails the operation, one that stays inside is
// followed. The name's last component is never followed: a link there is an
// object of its own. Nothing that is already at a name is opened for writing.

// Opens a directory as it is named, links followed; "" or null is the current
// directory. Answers the handle (closed with OsClose), or 0.
uint32_t OsOpenDirectory(const char* path);
// What is at name below dir, the object itself. 0 with *out filled, or 1 when
// nothing is there or it cannot be reached. Of the attribute bits only
// kAttrDirectory (a directory, never a link to one) and kAttrReadOnly (a file
// without write permission) are given; name is the last component.
uint32_t OsQueryBeneath(uint32_t dir, const char* name, FindData* out);
// Makes one directory below dir (its parent must exist). One trailing '/' is
// removed.
uint32_t OsCreateDirBeneath(uint32_t dir, const char* name);
// Opens the directory at name below dir (not a link to one) for
// OsSetHandleAttributes and OsSetHandleEaList; "" is dir itself. One trailing
// '/' is removed. Answers the handle (closed with OsClose), or 0.
uint32_t OsOpenDirBeneath(uint32_t dir, const char* name);

// OsCreateOutput ways.
constexpr uint32_t kOutputNew = 0;      // fail when anything is at the name
constexpr uint32_t kOutputReplace = 1;  // the new file is to take its place

// Creates the output file for name below dir, open for writing and writable
// until OsSetHandleAttributes says otherwise. When nothing is at the name the
// file is made there. Anything at the name (a file, a link whether it leads
// anywhere or not, a FIFO, a device) fails kOutputNew; with kOutputReplace
// the file is made under a temporary name in the same directory instead, for
// OsCommitOutput to put in place, unless a directory or a read-only file is at
// the name (then it fails). dir must stay open until the output is committed,
// discarded or closed. Answers the handle, or 0.
uint32_t OsCreateOutput(uint32_t dir, const char* name, uint32_t how);
// Puts a complete output in place: a file made under a temporary name is
// renamed over what is at its name, so a link there is replaced, never
// followed, other names of a hard-linked file keep their data, and the old
// file's extended attributes go with it. Nothing to do for a file made at its
// name. On failure the temporary file is removed.
uint32_t OsCommitOutput(uint32_t handle);
// Removes an output that will not be finished: a file made at its name is
// deleted; a temporary file is removed and the old object stays as it was.
uint32_t OsDiscardOutput(uint32_t handle);
// An output closed (OsClose) or left at the end of the process without being
// committed keeps a file made at its name and loses a temporary one.

// Sets attributes on an open file or directory (a handle from
// OsCreateOutput, OsOpenDirBeneath or OsOpen) by the rules of OsSetAttributes.
uint32_t OsSetHandleAttributes(uint32_t handle, uint32_t attributes);
// Attaches an EA list to an open file or directory by the rules of
// OsSetEaList. Attach before OsSetHandleAttributes takes write permission.
uint32_t OsSetHandleEaList(uint32_t handle, const uint8_t* list, uint32_t size);

// ---- Volumes and drives ----------------------------------------------------

// drive: a path (the file system holding it), or null for the current
// directory's. At most size - 1 characters; the buffer is always terminated
// and empty on failure.
uint32_t OsQueryVolumeLabel(const char* drive, char* buffer, uint32_t size);
// The first '.' in label is replaced by a space in the caller's string. A
// label is at most 11 characters.
uint32_t OsSetVolumeLabel(const char* drive, char* label);
// kDriveRemovable or kDriveFixed (also when nothing can be learned).
uint32_t OsDriveKind(const char* drive);
// The file-system name of the destination's volume ("FAT" for the FAT family),
// destination may be null (current directory). out holds at least 32 bytes.
uint32_t OsFileSystemName(const char* destination, char* out);

// ---- Console and process ---------------------------------------------------

uint32_t OsStdHandle(uint32_t kind);  // 0, 1, 2
// 1 when the handle is a terminal (a console a user reads), else 0.
uint32_t OsIsTerminal(uint32_t handle);
uint32_t OsConsoleSize(uint32_t* columns, uint32_t* lines);  // always 80 x 23
// The Ctrl-C handler, used once (SA_RESETHAND). The process's signals are set
// up for the run here too: a file-size limit makes a write come back short,
// as on a full disk, instead of ending the process.
uint32_t OsInstallBreakHandler(void (*handler)(int));
// Discards every key typed ahead, the rest of a cursor or function key
// already begun (its scan code) included. Scripted input (not a terminal)
// is kept.
uint32_t OsDrainKeyboard();
uint32_t OsNamesCaseSensitive();  // 0
char* OsUpperCase(char* text);    // a-z only, in place; answers text
// which == 1: the first ':' in text; otherwise the last. Null when none.
const char* OsFindDriveColon(const char* text, int which);

// Reads one key without echo. Ctrl-C arrives as 3, Enter as 13, Ctrl-J as
// 10, Esc as 27, Backspace as 8; cursor and function keys as two codes (224,
// scan code) over two calls. When standard input is not a terminal each byte
// is one key (LF becomes 13). End of input answers 3.
int OsReadKey();
// Restores the terminal's settings if a key read changed them. SIGTERM and
// SIGHUP during a key read restore them as well before they end the process.
void OsRestoreTerminal();
// The path of the running program's own file. Answers 0 and fills buffer, or 1.
uint32_t OsOwnPath(char* buffer, uint32_t size);
// Opens an existing file for reading by its path exactly as given: of any
// length (the 259-character limit does not apply) and without wildcards. The
// program's own file is opened this way. Answers the handle, or 0 on failure
// (OsLastError as for OsOpen).
uint32_t OsOpenToRead(const char* path);
// 1 when the open file is the running program's own file (the same file,
// whatever name it was opened by), else 0.
uint32_t OsIsOwnFile(uint32_t handle);
// Remembers argv[0] (the text must live for the run); OsOwnPath falls back to
// it when the system cannot tell the running program's file.
void OsSetArgv0(const char* argv0);
// Today's local date.
void OsToday(int* year, int* month, int* day);
// The user's date order from the locale: 0 month-day-year, 1 day-month-year,
// 2 year-month-day; *country the telephone country code, 1 when unknown.
void OsLocaleDateFormat(int* dateFormat, int* country);
// Ends the process with code through the run-time's exit, so the registered
// exit-time clean-up runs.
[[noreturn]] void OsExit(int code);

// The full path of a file as the system knows it (absolute, links resolved),
// into out (size bytes, always terminated). 0, or 1 when it cannot be learned.
uint32_t OsQueryFullName(const char* path, char* out, uint32_t size);
