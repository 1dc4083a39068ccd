// platform/platform.h: the file, directory, volume, drive, console and process
// services the program uses, as the operations of one Platform object. This
// is the only way the rest of the program reaches the operating system.
//
// Conventions kept by every operation:
// - Paths are NUL-terminated 8-bit texts of at most 259 characters with '/'
//   separators; the layer copies a path into a kPathSize buffer (platform_state.h)
//   where it edits it.
// - Results are 0 for success and 1 for failure, unless stated otherwise.
//   Operations that hand out a handle answer the handle, or 0 on failure.
// - Date-times are 32-bit values in the ZIP layout: the DOS date word in the
//   high 16 bits (bits 31-25 years since 1980, 24-21 month, 20-16 day), the DOS
//   time word in the low 16 bits (15-11 hours, 10-5 minutes, 4-0 two-second
//   units). The ZIP date-time is local time.
// - Attribute bits are the DOS/OS/2 ones below.
// - Nothing here prints or exits (but Exit).
//
// The Platform class is the real layer on Linux; its operations are defined
// by concern in posix_*.cc. Tests put a simulated platform in its place (see
// sim.h), which overrides the few operations it simulates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform_state.h"

// File attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchived = 0x20;

// Open access values.
constexpr uint32_t kAccessRead = 0;
constexpr uint32_t kAccessWrite = 1;
constexpr uint32_t kAccessReadWrite = 2;

// Open sharing bits (accepted and ignored on POSIX).
constexpr uint32_t kShareRead = 1;   // others may read
constexpr uint32_t kShareWrite = 2;  // others may write

// Open actions.
constexpr uint32_t kOpenIfExists = 0x01;        // fail when the file is new
constexpr uint32_t kCreateIfNew = 0x10;         // fail when the file exists
constexpr uint32_t kReplaceOrCreate = 0x12;     // truncate or create

// Seek methods.
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;

// DriveKind results.
constexpr uint32_t kDriveRemovable = 5;
constexpr uint32_t kDriveFixed = 6;

// CreateOutput ways.
constexpr uint32_t kOutputNew = 0;      // fail when anything is at the name
constexpr uint32_t kOutputReplace = 1;  // the new file is to take its place

// SetEa and SetHandleEa results.
constexpr uint32_t kEaSet = 0;
constexpr uint32_t kEaFailed = 1;   // the object takes no attributes (LastError tells why)
constexpr uint32_t kEaRefused = 2;  // this name or value is refused; others may be set

// The record a directory search fills (also kept by StreamFile).
struct FindData {
    uint32_t attributes;  // kAttr* bits
    uint32_t created;     // date-time
    uint32_t accessed;    // date-time
    uint32_t written;     // date-time of the last write
    uint64_t size;        // bytes
    char name[kPathSize];       // the entry's name only, no directory part
};

// A directory search held as an object. Destroying it ends a search that is
// still open. handle is 0 when no search is open or the search has ended.
struct FindFile {
    uint32_t handle = 0;
    FindData data{};
    ~FindFile();
};

class Platform {
public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // ---- Files -------------------------------------------------------------

    // Opens or creates a file. attributes are used when a file is created: the
    // read-only bit makes it read-only; hidden/system/archived are recorded.
    // Answers the handle (never 0), or 0 on failure.
    virtual uint32_t Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                          uint32_t attributes);
    // Opens an existing file for reading by its path exactly as given: of any
    // length (the 259-character limit does not apply) and without wildcards.
    // The program's own file is opened this way. Answers the handle, or 0 on
    // failure (LastError as for Open).
    virtual uint32_t OpenToRead(const char* path);
    // Reads up to count bytes; end of file is success with a smaller *actual.
    virtual uint32_t Read(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual);
    // Reads up to count bytes of a file from offset on, leaving the file
    // pointer where it is; end of file is success with a smaller *actual.
    virtual uint32_t ReadAt(uint32_t handle, uint64_t offset, void* buffer, uint32_t count,
                            uint32_t* actual);
    // ReadAt for a thread other than the main one: a failure is answered
    // but not recorded, as LastError belongs to the main thread.
    uint32_t ReadAtUnrecorded(uint32_t handle, uint64_t offset, void* buffer, uint32_t count,
                              uint32_t* actual);
    // Writes count bytes; a full disk is success with a smaller *actual.
    virtual uint32_t Write(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual);
    virtual uint32_t Close(uint32_t handle);
    // Moves the file pointer; *newPosition (may be null) is stored only on
    // success. Positions are 64-bit: files of 4 GiB and more are measured and
    // reached (a stored 32-bit offset is a distance from the beginning like
    // any other). A position before the start of the file fails and moves
    // nothing.
    virtual uint32_t Seek(uint32_t handle, int64_t distance, uint64_t* newPosition,
                          uint32_t method);
    // The file ends at the current file pointer.
    virtual uint32_t TruncateHere(uint32_t handle);
    // Each out may be null.
    virtual uint32_t QueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                                    uint32_t* written);
    // Sets only the last-write date-time of an open file.
    virtual uint32_t SetFileTime(uint32_t handle, uint32_t written);
    // Makes count bytes of an open regular file, from offset on, readable in
    // memory (a private, read-only view, read in order). The whole range must
    // lie inside the file as it is measured at the call; otherwise, and
    // whenever the system cannot map the file, the answer is null and the
    // caller reads instead (LastError is left as it was). Answers the address
    // of the byte at offset. The file pointer does not move. Touching bytes of
    // a view that a shrinking file has lost since the call ends the process
    // (SIGBUS), so callers keep views small and short-lived.
    virtual const uint8_t* MapRead(uint32_t handle, uint64_t offset, uint32_t count);
    // Ends a view made by MapRead (its address and count).
    virtual uint32_t Unmap(const uint8_t* view, uint32_t count);
    // Deletes one file.
    virtual uint32_t Delete(const char* path);
    // The last recorded OS error code: 1 for "device not ready" conditions, 2
    // for "access denied" conditions, other codes as recorded; 0 until one is
    // recorded.
    virtual int32_t LastError();

    // ---- Directories and search ---------------------------------------------

    // Starts a search with the OS/2 wildcard rules ('*', '?', "*.*" matches
    // every name), letter case ignored, never "." or "..". A path ending in
    // '/' searches "*.*" in that directory; a path without wildcards is looked
    // up directly. Answers a find handle, or 0 when nothing matches.
    virtual uint32_t FindFirst(const char* path, FindData* out);
    // 1 also when no entry is left.
    virtual uint32_t FindNext(uint32_t findHandle, FindData* out);
    virtual uint32_t FindEnd(uint32_t findHandle);
    // Makes one directory (the parent must exist). Result as usual.
    virtual uint32_t CreateDir(const char* path);
    // The full path of a file as the system knows it (absolute, links
    // resolved), into out (size bytes, always terminated). 0, or 1 when it
    // cannot be learned.
    virtual uint32_t QueryFullName(const char* path, char* out, uint32_t size);

    // ---- Attributes and extended attributes ---------------------------------

    // Answers only kAttrDirectory and kAttrArchived in *attributes.
    virtual uint32_t QueryAttributes(const char* path, uint32_t* attributes);
    // One trailing '/' is removed. The low byte holds kAttr* bits; when the
    // high 16 bits hold a Unix file mode (any S_IFMT bits), its permission
    // bits 0777 are applied as well. A directory's permission bits change only
    // through such a mode: it never takes the read-only bit, and clearing that
    // bit grants it nothing. The mode is applied last, after the hidden,
    // system and archived bits, so taking write permission away cannot keep
    // those from being stored.
    virtual uint32_t SetAttributes(const char* path, uint32_t attributes);
    // Sets attributes on an open file or directory (a handle from
    // CreateOutput, OpenDirBeneath or Open) by the rules of SetAttributes.
    virtual uint32_t SetHandleAttributes(uint32_t handle, uint32_t attributes);
    // Attaches one OS/2 extended attribute (a name of at most 255 characters,
    // a value of any bytes) to a file or directory as the `user.` extended
    // attribute of that name; one trailing '/' is removed. kEaSet, kEaRefused
    // when the system refuses this name or value (nothing is recorded), or
    // kEaFailed when the object cannot take it (a file or file system without
    // extended attributes, a missing path, ...).
    virtual uint32_t SetEa(const char* path, const char* name, const uint8_t* value,
                           uint32_t size);
    // The same for an open file or directory. Attach before
    // SetHandleAttributes takes write permission.
    virtual uint32_t SetHandleEa(uint32_t handle, const char* name, const uint8_t* value,
                                 uint32_t size);

    // ---- Output below a directory -------------------------------------------
    //
    // Extraction writes below one directory and nowhere else. These operations
    // take a handle of that directory (OpenDirectory) and a '/'-separated name
    // below it. The directories on the way are resolved without leaving it: a
    // symbolic link among them that leads outside (an absolute one, or one
    // that climbs above the directory) fails the operation, one that stays
    // inside is followed. The name's last component is never followed: a link
    // there is an object of its own. Nothing that is already at a name is
    // opened for writing.

    // Opens a directory as it is named, links followed; "" or null is the
    // current directory. Answers the handle (closed with Close), or 0.
    virtual uint32_t OpenDirectory(const char* path);
    // What is at name below dir, the object itself. 0 with *out filled, or 1
    // when nothing is there or it cannot be reached. Of the attribute bits
    // only kAttrDirectory (a directory, never a link to one) and kAttrReadOnly
    // (a file without write permission) are given; name is the last component.
    virtual uint32_t QueryBeneath(uint32_t dir, const char* name, FindData* out);
    // Makes one directory below dir (its parent must exist). One trailing '/'
    // is removed.
    virtual uint32_t CreateDirBeneath(uint32_t dir, const char* name);
    // Opens the directory at name below dir (not a link to one) for
    // SetHandleAttributes and SetHandleEa; "" is dir itself. One trailing '/'
    // is removed. Answers the handle (closed with Close), or 0.
    virtual uint32_t OpenDirBeneath(uint32_t dir, const char* name);
    // Creates the output file for name below dir, open for writing and
    // writable until SetHandleAttributes says otherwise. When nothing is at
    // the name the file is made there. Anything at the name (a file, a link
    // whether it leads anywhere or not, a FIFO, a device) fails kOutputNew;
    // with kOutputReplace the file is made under a temporary name in the same
    // directory instead, for CommitOutput to put in place, unless a directory
    // or a read-only file is at the name (then it fails). dir must stay open
    // until the output is committed, discarded or closed. Answers the handle,
    // or 0.
    virtual uint32_t CreateOutput(uint32_t dir, const char* name, uint32_t how);
    // Puts a complete output in place: a file made under a temporary name is
    // renamed over what is at its name, so a link there is replaced, never
    // followed, other names of a hard-linked file keep their data, and the old
    // file's extended attributes go with it. Nothing to do for a file made at
    // its name. On failure the temporary file is removed.
    virtual uint32_t CommitOutput(uint32_t handle);
    // Removes an output that will not be finished: a file made at its name is
    // deleted; a temporary file is removed and the old object stays as it was.
    virtual uint32_t DiscardOutput(uint32_t handle);
    // An output closed (Close) or left at the end of the process without being
    // committed keeps a file made at its name and loses a temporary one.
    // Makes a symbolic link with the text target at name below dir. Unlike
    // the operations above, no link at all is followed on the way: the link
    // lies where its name says, so a target that stays inside by its text
    // stays inside. Anything at the name fails kOutputNew; with
    // kOutputReplace the link is made under a temporary name beside it and
    // renamed over it, unless a directory or a read-only file is there (then
    // it fails). The target is not looked at.
    virtual uint32_t CreateLinkBeneath(uint32_t dir, const char* name, const char* target,
                                       uint32_t how);
    // Sets the last-write date-time of the link at name below dir itself,
    // never of what it leads to. No link is followed on the way.
    virtual uint32_t SetLinkTimeBeneath(uint32_t dir, const char* name, uint32_t written);

    // ---- Volumes and drives -------------------------------------------------

    // drive: a path (the file system holding it), or null for the current
    // directory's. At most size - 1 characters; the buffer is always
    // terminated and empty on failure.
    virtual uint32_t QueryVolumeLabel(const char* drive, char* buffer, uint32_t size);
    // The first '.' in label is replaced by a space in the caller's string. A
    // label is at most 11 characters.
    virtual uint32_t SetVolumeLabel(const char* drive, char* label);
    // kDriveRemovable or kDriveFixed (also when nothing can be learned).
    virtual uint32_t DriveKind(const char* drive);
    // The file-system name of the destination's volume ("FAT" for the FAT
    // family), destination may be null (current directory). out holds at
    // least 32 bytes.
    virtual uint32_t FileSystemName(const char* destination, char* out);

    // ---- Terminal and keys ----------------------------------------------------

    virtual uint32_t StdHandle(uint32_t kind);  // 0, 1, 2
    // 1 when the handle is a terminal (a console a user reads), else 0.
    virtual uint32_t IsTerminal(uint32_t handle);
    virtual uint32_t ConsoleSize(uint32_t* columns, uint32_t* lines);  // always 80 x 23
    // Reads one key without echo. Ctrl-C arrives as 3, Enter as 13, Ctrl-J as
    // 10, Esc as 27, Backspace as 8; cursor and function keys as two codes
    // (224, scan code) over two calls. When standard input is not a terminal
    // each byte is one key (LF becomes 13). End of input answers 3.
    virtual int ReadKey();
    // Discards every key typed ahead, the rest of a cursor or function key
    // already begun (its scan code) included. Scripted input (not a terminal)
    // is kept.
    virtual uint32_t DrainKeyboard();
    // Restores the terminal's settings if a key read changed them. SIGTERM and
    // SIGHUP during a key read restore them as well before they end the
    // process.
    virtual void RestoreTerminal();

    // ---- Time and locale ------------------------------------------------------

    // Today's local date.
    virtual void Today(int* year, int* month, int* day);
    // The user's date order from the locale: 0 month-day-year, 1
    // day-month-year, 2 year-month-day; *country the telephone country code,
    // 1 when unknown.
    virtual void LocaleDateFormat(int* dateFormat, int* country);

    // ---- Process --------------------------------------------------------------

    // The Ctrl-C handler, used once (SA_RESETHAND). The process's signals are
    // set up for the run here too: a file-size limit makes a write come back
    // short, as on a full disk, instead of ending the process.
    virtual uint32_t InstallBreakHandler(void (*handler)(int));
    // Remembers argv[0] (the text must live for the run); OwnPath falls back
    // to it when the system cannot tell the running program's file.
    virtual void SetArgv0(const char* argv0);
    // The path of the running program's own file. Answers 0 and fills buffer,
    // or 1.
    virtual uint32_t OwnPath(char* buffer, uint32_t size);
    // 1 when the open file is the running program's own file (the same file,
    // whatever name it was opened by), else 0.
    virtual uint32_t IsOwnFile(uint32_t handle);
    virtual uint32_t NamesCaseSensitive();  // 0
    virtual char* UpperCase(char* text);    // a-z only, in place; answers text
    // which == 1: the first ':' in text; otherwise the last. Null when none.
    virtual const char* FindDriveColon(const char* text, int which);
    // Ends the process with code through the run-time's exit, so the
    // registered exit-time clean-up runs.
    [[noreturn]] void Exit(int code);

    // ---- Threads --------------------------------------------------------------

    // How many threads a run may decode with: the VORSFX_THREADS count when
    // that is set to a number (1 keeps everything on the one thread), else
    // the processors this process may run on. At least 1.
    virtual uint32_t DecodeThreads();
    // Starts body(context) on a new thread that takes no signals (they stay
    // with the thread that runs the program); *thread names it for
    // JoinThread. 0, or 1 when no thread could be made.
    virtual uint32_t StartThread(void (*body)(void*), void* context, uint64_t* thread);
    // Waits for a thread StartThread made to end.
    virtual void JoinThread(uint64_t thread);

protected:
    // Called by Exit before anything else. The simulated platform may leave
    // from here through a test harness's trap instead of ending the process.
    virtual void BeforeExit(int code);

    // Records the last-error code for an errno value; answers 1 so failures
    // can end with `return Fail(errno);`.
    uint32_t Fail(int errnoValue);
    void RecordError(int32_t code) { lastError_ = code; }

private:
    int32_t lastError_ = 0;
    const char* argv0_ = nullptr;
    posix::FreshRecord fresh_;
    posix::SearchSlot searches_[posix::kSearchSlots];
    posix::PendingKey pendingKey_;
    posix::LocalDays localDays_;
};

// The platform of this process. The operating system is one per process, so
// this is a single object: the real platform, unless a test program has put
// another in its place with UsePlatform.
Platform& Os();
// Makes platform the one Os() answers from now on (null: the real one
// again). It must live as long as it is used.
void UsePlatform(Platform* platform);
