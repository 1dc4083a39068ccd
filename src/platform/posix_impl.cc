// The platform layer on Linux: every Os… operation carried out with POSIX and
// Linux services. The rest of the program keeps its '/' paths, ZIP-layout
// date-times, DOS attribute bits and 0/1 results; this file is where they meet
// file descriptors, struct stat, extended attributes and termios.
#include "platform/posix_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace posix {
namespace {

int32_t gLastError = 0;
const char* gArgv0 = nullptr;

// The extended attribute that keeps the hidden, system and archived bits, in
// the legacy text form "0x<hex>" with its NUL that SMB servers also read.
constexpr char kDosAttribName[] = "user.DOSATTRIB";
constexpr uint32_t kDosAttribBits = kAttrHidden | kAttrSystem | kAttrArchived;

// Copies text into a 260-byte work buffer; false when it does not fit.
bool CopyPath(char (&out)[260], const char* text) {
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    if (n >= sizeof out) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

void StripOneSlash(char* path) {
    size_t n = std::strlen(path);
    if (n > 1 && path[n - 1] == '/') path[n - 1] = '\0';
}

// ---- Date-times --------------------------------------------------------------

uint32_t PackDateTime(const struct tm& t) {
    return (uint32_t(t.tm_year - 80) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
           (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) |
           (uint32_t(t.tm_min) << 5) | uint32_t(t.tm_sec / 2);
}

// ---- Attributes --------------------------------------------------------------

// The hidden/system/archived bits kept in user.DOSATTRIB (0 when absent).
uint32_t ReadDosAttrib(const char* path) {
    char text[32];
    ssize_t n = getxattr(path, kDosAttribName, text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    return uint32_t(std::strtoul(text, nullptr, 16)) & kDosAttribBits;
}

// Where the file system refuses extended attributes the bits are dropped.
void WriteDosAttrib(const char* path, uint32_t attributes) {
    uint32_t bits = attributes & kDosAttribBits;
    if (bits == 0) {
        removexattr(path, kDosAttribName);
        return;
    }
    char text[16];
    int n = std::snprintf(text, sizeof text, "0x%x", unsigned(bits));
    setxattr(path, kDosAttribName, text, size_t(n) + 1, 0);
}

// The permission bits an object with the present mode gets from attributes.
// A Unix mode in the high 16 bits brings its permission bits; set-user-id,
// set-group-id and sticky are never taken from an archive. A file's read-only
// bit removes every write bit and its absence gives the owner write back. A
// directory never takes the read-only bit: without a Unix mode it keeps its
// bits, so a directory the user closed to writing stays closed.
mode_t ModeFor(mode_t present, uint32_t attributes) {
    uint32_t unixMode = attributes >> 16;
    bool hasMode = (unixMode & S_IFMT) != 0;
    if (S_ISDIR(present)) return hasMode ? mode_t(unixMode & 0777) : mode_t(present & 07777);
    mode_t mode = hasMode ? mode_t(unixMode & 0777) : mode_t(present & 0777);
    if (attributes & kAttrReadOnly) mode &= mode_t(~0222);
    else mode |= S_IWUSR;
    return mode;
}

// What a directory search and an attribute query need to know of a file,
// gathered by one statx call (stat where the kernel has no statx).
struct FileInfo {
    mode_t mode = 0;
    uint64_t size = 0;
    int64_t accessed = 0;
    int64_t written = 0;
    int64_t created = 0;  // birth time where the file system keeps one, else ctime
};

// Looks a path up (following a final link unless follow is false). False with
// errno set when the path cannot be looked up.
bool StatPath(const char* path, bool follow, FileInfo* out) {
    struct statx sx;
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(AT_FDCWD, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        out->mode = sx.stx_mode;
        out->size = sx.stx_size;
        out->accessed = sx.stx_atime.tv_sec;
        out->written = sx.stx_mtime.tv_sec;
        out->created = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        return true;
    }
    if (errno != ENOSYS) return false;
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return false;
    out->mode = st.st_mode;
    out->size = uint64_t(st.st_size);
    out->accessed = st.st_atime;
    out->written = st.st_mtime;
    out->created = st.st_ctime;
    return true;
}

// ---- Files this run has just made --------------------------------------------

// The file or directory the layer made last, as long as nothing may have
// given it a user.DOSATTRIB attribute or changed its mode behind the layer's
// back. A file made with O_EXCL starts without extended attributes, so the
// attribute need not be read or removed; once its mode has been seen it need
// not be looked up again either. Anything that could attach attributes
// (an EA list) or replace the file forgets the record.
struct Fresh {
    bool valid = false;
    bool modeKnown = false;
    mode_t mode = 0;
    char path[260] = {};
};
Fresh gFresh;

void ForgetFresh() { gFresh = Fresh(); }

void RememberFresh(const char* path) {
    ForgetFresh();
    size_t n = std::strlen(path);
    if (n >= sizeof gFresh.path) return;
    std::memcpy(gFresh.path, path, n + 1);
    gFresh.valid = true;
}

bool IsFresh(const char* path) { return gFresh.valid && std::strcmp(gFresh.path, path) == 0; }

uint32_t AttributesOf(const char* path, mode_t mode) {
    uint32_t a = IsFresh(path) ? 0 : ReadDosAttrib(path);
    if (S_ISDIR(mode)) a |= kAttrDirectory;
    if ((mode & 0222) == 0) a |= kAttrReadOnly;
    return a;
}

void FillFindData(const char* path, const char* name, const FileInfo& info, FindData* out) {
    std::memset(out, 0, sizeof *out);
    out->attributes = AttributesOf(path, info.mode);
    out->created = ToDateTime(info.created);
    out->accessed = ToDateTime(info.accessed);
    out->written = ToDateTime(info.written);
    out->size = info.size;
    size_t n = std::strlen(name);
    if (n > 255) n = 255;
    std::memcpy(out->name, name, n);
    out->name[n] = '\0';
}

// ---- Output files not yet in place ------------------------------------------

// Outputs not yet committed or discarded. A slot is read by the signal
// handler that removes temporary files, so its fields are written before it
// is marked used.
struct Output {
    volatile sig_atomic_t used = 0;
    int fd = -1;
    int dir = -1;             // the directory that holds the name
    bool dirOwned = false;
    bool pending = false;     // neither committed nor discarded
    bool beside = false;      // made under the temporary name
    bool plain = false;       // made by the layer: no extended attributes yet
    mode_t mode = 0;          // known mode (type and permission bits)
    char name[260] = {};      // the last component
    char temp[40] = {};       // the temporary name beside it
};
constexpr int kOutputSlots = 8;
Output gOutputs[kOutputSlots];
unsigned gTempCounter = 0;
bool gDropAtExit = false;

Output* OutputOf(uint32_t handle) {
    for (Output& o : gOutputs)
        if (o.used && o.fd == int(handle)) return &o;
    return nullptr;
}

void ReleaseOutput(Output& o) {
    o.used = 0;
    if (o.dirOwned) close(o.dir);
    o.dir = -1;
    o.dirOwned = false;
    o.pending = false;
    o.fd = -1;
}

// ---- Directory searches ------------------------------------------------------

// Open searches; a find handle is its slot index + 1, so 0 never names one.
struct Search {
    bool used = false;
    DIR* dir = nullptr;         // null for a one-shot lookup (nothing follows)
    char folder[260] = {};      // the searched directory, ending in '/'
    char pattern[260] = {};
};
constexpr uint32_t kSearchSlots = 16;
Search gSearches[kSearchSlots];

// Fills out with the next matching entry of an open search; false at the end.
bool NextMatch(Search& s, FindData* out) {
    if (s.dir == nullptr) return false;
    while (struct dirent* e = readdir(s.dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!WildcardMatch(s.pattern, e->d_name)) continue;
        char full[PATH_MAX];
        if (std::snprintf(full, sizeof full, "%s%s", s.folder, e->d_name) >= int(sizeof full))
            continue;
        FileInfo info;
        if (!StatPath(full, true, &info) && !StatPath(full, false, &info)) continue;  // vanished
        FillFindData(full, e->d_name, info, out);
        return true;
    }
    return false;
}

// ---- Keyboard ----------------------------------------------------------------

struct termios gSavedTerm;
// Read by the signal handler below, hence sig_atomic_t.
volatile sig_atomic_t gTermChanged = 0;
bool gAtExitDone = false;
int gPendingScan = -1;  // second code of a cursor or function key
int gPushedByte = -1;   // a byte read after Esc that began the next key

void RestoreAtExit() { RestoreTerminal(); }

// SIGTERM or SIGHUP: a temporary file that was to replace an existing one
// goes (the old file stays as it was), the terminal's settings go back if a
// key read holds it in raw mode, then the signal ends the process as it would
// have. The handler is installed with SA_RESETHAND, so the signal raised
// again meets its default action once the handler returns. tcsetattr and
// raise are async-signal-safe.
void EndBySignal(int signal) {
    const int saved = errno;
    DropPendingOutputs();
    if (gTermChanged) tcsetattr(0, TCSANOW, &gSavedTerm);
    raise(signal);
    errno = saved;
}

// Installs EndBySignal for the signals that end a run at a prompt, where
// their action is still the default one (an ignored SIGHUP, as nohup leaves
// it, stays ignored).
void CatchEndingSignals() {
    static const int kSignals[] = {SIGTERM, SIGHUP};
    for (int signal : kSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = EndBySignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(signal, &sa, nullptr);
    }
}

// Reads one byte from standard input, waiting at most waitMs when waitMs >= 0.
// Answers the byte, -1 at end of input or on error, -2 when the wait ran out.
int ReadByte(int waitMs) {
    if (waitMs >= 0) {
        struct pollfd p = {0, POLLIN, 0};
        int r;
        do r = poll(&p, 1, waitMs); while (r < 0 && errno == EINTR);
        if (r == 0) return -2;
    }
    unsigned char c;
    ssize_t n;
    do n = read(0, &c, 1); while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

// Scan codes of the cursor and function keys, by the final byte of
// "ESC [ x" / "ESC O x" sequences.
int ScanOfLetter(int c) {
    switch (c) {
        case 'A': return 72;   // up
        case 'B': return 80;   // down
        case 'C': return 77;   // right
        case 'D': return 75;   // left
        case 'H': return 71;   // home
        case 'F': return 79;   // end
        case 'P': return 59;   // F1
        case 'Q': return 60;   // F2
        case 'R': return 61;   // F3
        case 'S': return 62;   // F4
        default: return 0;
    }
}

// Scan codes of "ESC [ n ~" sequences.
int ScanOfNumber(int n) {
    switch (n) {
        case 1: case 7: return 71;  // home
        case 2: return 82;          // insert
        case 3: return 83;          // delete
        case 4: case 8: return 79;  // end
        case 5: return 73;          // page up
        case 6: return 81;          // page down
        case 11: return 59;         // F1..F5
        case 12: return 60;
        case 13: return 61;
        case 14: return 62;
        case 15: return 63;
        case 17: return 64;         // F6..F10
        case 18: return 65;
        case 19: return 66;
        case 20: return 67;
        case 21: return 68;
        case 23: return 133;        // F11, F12
        case 24: return 134;
        default: return 0;
    }
}

// How long an Esc may wait for the rest of a key sequence.
constexpr int kEscWaitMs = 100;

// One key from a terminal already in raw mode.
int ReadTerminalKey() {
    for (;;) {
        int c = gPushedByte >= 0 ? gPushedByte : ReadByte(-1);
        gPushedByte = -1;
        if (c < 0) return 3;  // end of input or error: as Ctrl-C
        if (c == 127) return 8;
        // Enter arrives as CR (ICRNL is off); a line feed is Ctrl-J, a key
        // of its own.
        if (c != 27) return c;

        int c1 = ReadByte(kEscWaitMs);
        if (c1 == -2 || c1 == -1) return 27;  // a lone Esc
        if (c1 != '[' && c1 != 'O') {         // Esc, then the next key
            gPushedByte = c1;
            return 27;
        }
        int c2 = ReadByte(kEscWaitMs);
        if (c2 < 0) return 27;
        int scan = 0;
        if (c2 >= '0' && c2 <= '9') {
            // ESC [ digits [; modifiers] ~ ; anything else is dropped.
            int number = c2 - '0';
            int c3;
            bool modifiers = false;
            while ((c3 = ReadByte(kEscWaitMs)) >= 0) {
                if (c3 >= '0' && c3 <= '9') {
                    if (!modifiers && number < 1000) number = number * 10 + (c3 - '0');
                } else if (c3 == ';') {
                    modifiers = true;
                } else {
                    break;
                }
            }
            if (c3 == '~') scan = ScanOfNumber(number);
            else if (c3 >= 0) scan = ScanOfLetter(c3);  // ESC [ 1 ; 5 A and the like
        } else {
            scan = ScanOfLetter(c2);
        }
        if (scan != 0) {
            gPendingScan = scan;
            return 224;
        }
        // An unknown sequence is no key: read the next one.
    }
}

// ---- Drives ------------------------------------------------------------------

// The file system holding a drive text (null: the current directory); fills
// st for the nearest existing ancestor. False for drive letters.
bool StatDrive(const char* drive, char (&resolved)[PATH_MAX], struct stat* st) {
    if (drive != nullptr && IsDriveLetterText(drive)) return false;
    if (!ResolvePath(drive, resolved, sizeof resolved)) return false;
    // ResolvePath keeps components that do not exist: walk back to one that does.
    for (;;) {
        if (stat(resolved, st) == 0) return true;
        char* cut = std::strrchr(resolved, '/');
        if (cut == nullptr) return false;
        if (cut == resolved) cut[1] = '\0';
        else *cut = '\0';
    }
}

// Opens the nearest existing ancestor of a drive text, for the label ioctls.
int OpenDrive(const char* drive) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!StatDrive(drive, resolved, &st)) return -1;
    return open(resolved, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool ReadFlag(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char c = '0';
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 && c == '1';
}

}  // namespace

// ---- Errors ------------------------------------------------------------------

// 1 ("not ready"): no medium, I/O errors and missing devices, as a drive
// without a disk answers. 2 ("access denied"): permissions, read-only files
// and read-only file systems, busy executables. 3: everything else.
void RecordError(int32_t code) { gLastError = code; }

uint32_t Fail(int errnoValue) {
    switch (errnoValue) {
        case ENOMEDIUM: case EIO: case ENXIO: case ENODEV: case EMEDIUMTYPE:
            gLastError = kErrNotReady;
            break;
        case EACCES: case EPERM: case EROFS: case ETXTBSY:
            gLastError = kErrAccessDenied;
            break;
        default:
            gLastError = kErrOther;
            break;
    }
    return 1;
}

int32_t LastError() { return gLastError; }

// ---- Paths -------------------------------------------------------------------

bool IsDriveLetterText(const char* text) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && text[1] == ':';
}

bool IsUnder(const char* path, const char* folder) {
    size_t n = std::strlen(folder);
    if (n > 0 && folder[n - 1] == '/') --n;  // "/" itself
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

bool ResolvePath(const char* path, char* out, size_t size) {
    // Build an absolute path, then clean it lexically.
    char abs[PATH_MAX * 2];
    if (path == nullptr || path[0] == '\0') path = ".";
    if (path[0] == '/') {
        if (std::strlen(path) >= sizeof abs) return false;
        std::strcpy(abs, path);
    } else {
        if (getcwd(abs, PATH_MAX) == nullptr) return false;
        size_t n = std::strlen(abs);
        if (n + 1 + std::strlen(path) >= sizeof abs) return false;
        abs[n] = '/';
        std::strcpy(abs + n + 1, path);
    }
    char clean[PATH_MAX * 2];
    size_t len = 0;
    clean[0] = '\0';
    for (const char* p = abs; *p;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        size_t part = size_t(end - p);
        if (part == 0 || (part == 1 && p[0] == '.')) {
        } else if (part == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && clean[len - 1] != '/') --len;
            if (len > 0) --len;
        } else {
            clean[len++] = '/';
            std::memcpy(clean + len, p, part);
            len += part;
        }
        p = end;
    }
    if (len == 0) clean[len++] = '/';
    clean[len] = '\0';

    // Resolve the longest existing prefix; keep the rest as written.
    size_t cut = len;
    for (;;) {
        char save = clean[cut];
        clean[cut] = '\0';
        char real[PATH_MAX];
        bool ok = realpath(cut == 0 ? "/" : clean, real) != nullptr;
        clean[cut] = save;
        if (ok) {
            const char* rest = clean + cut;
            size_t realLen = std::strlen(real);
            if (realLen == 1 && rest[0] == '/') realLen = 0;  // "/" + "/x"
            if (realLen + std::strlen(rest) >= size) return false;
            std::memcpy(out, real, realLen);
            std::strcpy(out + realLen, rest);
            return true;
        }
        if (cut == 0) return false;
        while (cut > 0 && clean[cut - 1] != '/') --cut;
        if (cut > 0) --cut;  // before the '/'
    }
}

// ---- Files -------------------------------------------------------------------

uint32_t Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
              uint32_t attributes) {
    (void)sharing;  // POSIX does not enforce sharing modes
    char path[260];
    if (!CopyPath(path, name)) return 0;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
        case kAccessRead: flags |= O_RDONLY; break;
        case kAccessWrite: flags |= O_WRONLY; break;
        case kAccessReadWrite: flags |= O_RDWR; break;
        default: return 0;
    }
    // The open action: low nibble for an existing file (1 open, 2 replace),
    // high nibble for a new one (1 create); 0 fails in either case.
    uint32_t ifExists = action & 0x0F;
    uint32_t ifNew = action >> 4;
    if (ifExists > 2 || ifNew > 1 || action == 0) return 0;
    bool mayCreate = ifNew == 1;
    if (mayCreate) flags |= O_CREAT;
    if (ifExists == 0) flags |= O_EXCL;
    if (ifExists == 2) flags |= O_TRUNC;
    mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
    // Whatever the layer knew of a file at this path no longer holds.
    if (IsFresh(path)) ForgetFresh();
    int fd = -1;
    bool made = false;
    // Replace or create: most files are new, so the file is first made with
    // O_EXCL. A file made here is neither read-only from before nor a
    // directory, so the checks below are not needed for it.
    if (mayCreate && ifExists == 2) {
        do fd = open(path, (flags & ~O_TRUNC) | O_EXCL, mode); while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            made = true;
        } else if (errno == ENOENT) {  // a missing directory: no other open can do better
            Fail(errno);
            return 0;
        }
    }
    if (!made) {
        struct stat before;
        bool existed = stat(path, &before) == 0;
        // A read-only file is never written or replaced, even by root.
        if (existed && access != kAccessRead && S_ISREG(before.st_mode) &&
            (before.st_mode & 0222) == 0) {
            Fail(EACCES);
            return 0;
        }
        do fd = open(path, flags, mode); while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            Fail(errno);
            return 0;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // a directory is no file
            close(fd);
            Fail(EISDIR);
            return 0;
        }
    }
    // Standard input, output and error are 0..2: a handle never takes their
    // numbers, so 0 stays "no file" and a closed stdout never receives a file.
    if (fd < 3) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (moved < 0) {
            Fail(errno);
            return 0;
        }
        fd = moved;
    }
    if (made && (attributes & kDosAttribBits) == 0) RememberFresh(path);
    if (mayCreate && (attributes & kDosAttribBits) != 0) WriteDosAttrib(path, attributes);
    return uint32_t(fd);
}

uint32_t Read(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    bool regular = false;
    bool checked = false;
    while (*actual < count) {
        ssize_t n = read(int(handle), p + *actual, count - *actual);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (n == 0) break;  // end of file
        *actual += uint32_t(n);
        if (*actual == count) break;
        // Only a regular file is read on after a short count: a terminal or a
        // pipe answers what it has, and waiting for more would hang a prompt.
        if (!checked) {
            struct stat st;
            regular = fstat(int(handle), &st) == 0 && S_ISREG(st.st_mode);
            checked = true;
        }
        if (!regular) break;
    }
    return 0;
}

uint32_t Write(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) {
    *actual = 0;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (*actual < count) {
        ssize_t n = write(int(handle), p + *actual, count - *actual);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, not a failure.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return 0;
            return Fail(errno);
        }
        if (n == 0) break;
        *actual += uint32_t(n);
    }
    return 0;
}

uint32_t Close(uint32_t handle) {
    // An output that was never committed keeps a file made at its name and
    // loses a temporary one.
    if (Output* o = OutputOf(handle)) {
        if (o->pending && o->beside) unlinkat(o->dir, o->temp, 0);
        ReleaseOutput(*o);
    }
    if (close(int(handle)) != 0 && errno != EINTR) return Fail(errno);
    return 0;
}

// Positions are 64-bit, as the kernel's are. The end of a file is its size
// as fstat tells it; a pipe or a terminal has no position to move.
uint32_t Seek(uint32_t handle, int64_t distance, uint64_t* newPosition, uint32_t method) {
    int fd = int(handle);
    off_t at;
    switch (method) {
        case kFileBegin:
            if (distance < 0) return Fail(EINVAL);
            at = lseek(fd, off_t(distance), SEEK_SET);
            break;
        case kFileCurrent:
            // One call: the kernel refuses a position before the start
            // without moving.
            at = lseek(fd, off_t(distance), SEEK_CUR);
            break;
        case kFileEnd: {
            struct stat st;
            if (fstat(fd, &st) != 0) return Fail(errno);
            if (lseek(fd, 0, SEEK_CUR) < 0) return Fail(errno);  // pipes
            int64_t size = int64_t(st.st_size);
            if (distance < -size || distance > INT64_MAX - size) return Fail(EINVAL);
            at = lseek(fd, off_t(size + distance), SEEK_SET);
            break;
        }
        default:
            return Fail(EINVAL);
    }
    if (at < 0) return Fail(errno);
    if (newPosition != nullptr) *newPosition = uint64_t(at);
    return 0;
}

uint32_t TruncateHere(uint32_t handle) {
    off_t at = lseek(int(handle), 0, SEEK_CUR);
    if (at < 0 || ftruncate(int(handle), at) != 0) return Fail(errno);
    return 0;
}

uint32_t QueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                        uint32_t* written) {
    struct stat st;
    if (fstat(int(handle), &st) != 0) return Fail(errno);
    if (created != nullptr) {
        struct statx sx;
        if (statx(int(handle), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
            (sx.stx_mask & STATX_BTIME) != 0)
            *created = ToDateTime(sx.stx_btime.tv_sec);
        else
            *created = ToDateTime(st.st_ctime);
    }
    if (accessed != nullptr) *accessed = ToDateTime(st.st_atime);
    if (written != nullptr) *written = ToDateTime(st.st_mtime);
    return 0;
}

uint32_t SetFileTime(uint32_t handle, uint32_t written) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = time_t(FromDateTime(written));
    times[1].tv_nsec = 0;
    if (futimens(int(handle), times) != 0) return Fail(errno);
    return 0;
}

// A view starts at the page that holds offset. The file's size is taken
// right before the mapping, and nothing past it is mapped: touching a mapped
// page beyond the end of a file raises SIGBUS. A failure only means "read
// instead", so it leaves the last-error code alone. The view's pages are
// entered at once (MAP_POPULATE): one call instead of a fault every few pages.
const uint8_t* MapRead(uint32_t handle, uint64_t offset, uint32_t count) {
    if (count == 0) return nullptr;
    int fd = int(handle);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (offset > uint64_t(st.st_size) || count > uint64_t(st.st_size) - offset) return nullptr;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return nullptr;
    uint32_t lead = uint32_t(offset % uint64_t(page));
    size_t length = size_t(lead) + count;
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, off_t(offset - lead));
    if (base == MAP_FAILED) return nullptr;
    madvise(base, length, MADV_SEQUENTIAL);
    return static_cast<const uint8_t*>(base) + lead;
}

uint32_t Unmap(const uint8_t* view, uint32_t count) {
    if (view == nullptr) return 1;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return 1;
    // The view's distance from its page start is the offset's, as the
    // mapping itself starts on a page.
    uintptr_t address = reinterpret_cast<uintptr_t>(view);
    uintptr_t lead = address % uintptr_t(page);
    void* base = reinterpret_cast<void*>(address - lead);
    if (munmap(base, size_t(lead) + count) != 0) return Fail(errno);
    return 0;
}

uint32_t ToDateTime(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80)
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    if (local.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) |
                                    (59u << 5) | 29u;  // 2107-12-31 23:59:58
    return PackDateTime(local);
}

namespace {

// glibc's mktime looks at the zone file again on every call (a stat of
// /etc/localtime per file extracted); localtime_r does not. Entries of an
// archive mostly share a few days, so the start of the last local day
// converted is kept, with whether that day is regular: it begins at local
// midnight, lasts 86400 seconds at one UTC offset, and the offset is the same
// a day before and a day after, so no local time of the day is skipped or
// repeated. Inside a regular day a time is its start plus hours, minutes and
// seconds, which is what mktime answers; any other day goes to mktime each
// time.
struct DayCache {
    bool valid = false;
    bool regular = false;
    int year = 0, month = 0, day = 0;
    time_t start = 0;
};
DayCache gDay;

bool FieldsAre(const struct tm& t, int year, int month, int day, int hour, int min, int sec) {
    return t.tm_year == year && t.tm_mon == month && t.tm_mday == day && t.tm_hour == hour &&
           t.tm_min == min && t.tm_sec == sec;
}

bool RegularDay(time_t start, int year, int month, int day) {
    struct tm before, first, last, after;
    time_t dayBefore = start - 86400, lastSecond = start + 86399, dayAfter = start + 2 * 86400 - 1;
    if (localtime_r(&dayBefore, &before) == nullptr || localtime_r(&start, &first) == nullptr ||
        localtime_r(&lastSecond, &last) == nullptr || localtime_r(&dayAfter, &after) == nullptr)
        return false;
    return FieldsAre(first, year, month, day, 0, 0, 0) &&
           FieldsAre(last, year, month, day, 23, 59, 59) && before.tm_gmtoff == first.tm_gmtoff &&
           last.tm_gmtoff == first.tm_gmtoff && after.tm_gmtoff == first.tm_gmtoff;
}

}  // namespace

void ForgetTimeZone() { gDay = DayCache(); }

int64_t FromDateTime(uint32_t dateTime) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = int((dateTime >> 25) & 0x7F) + 80;
    t.tm_mon = int((dateTime >> 21) & 0x0F) - 1;
    t.tm_mday = int((dateTime >> 16) & 0x1F);
    t.tm_hour = int((dateTime >> 11) & 0x1F);
    t.tm_min = int((dateTime >> 5) & 0x3F);
    t.tm_sec = int(dateTime & 0x1F) * 2;
    // Out-of-range fields of a damaged value are held in range rather than
    // carried into the neighbouring field.
    if (t.tm_mon < 0) t.tm_mon = 0;
    if (t.tm_mon > 11) t.tm_mon = 11;
    if (t.tm_mday < 1) t.tm_mday = 1;
    if (t.tm_hour > 23) t.tm_hour = 23;
    if (t.tm_min > 59) t.tm_min = 59;
    if (t.tm_sec > 59) t.tm_sec = 58;
    t.tm_isdst = -1;

    if (!gDay.valid || gDay.year != t.tm_year || gDay.month != t.tm_mon || gDay.day != t.tm_mday) {
        struct tm midnight;
        std::memset(&midnight, 0, sizeof midnight);
        midnight.tm_year = t.tm_year;
        midnight.tm_mon = t.tm_mon;
        midnight.tm_mday = t.tm_mday;
        midnight.tm_isdst = -1;
        gDay = DayCache();
        gDay.valid = true;
        gDay.year = t.tm_year;
        gDay.month = t.tm_mon;
        gDay.day = t.tm_mday;
        gDay.start = mktime(&midnight);
        gDay.regular = gDay.start != time_t(-1) && RegularDay(gDay.start, t.tm_year, t.tm_mon, t.tm_mday);
    }
    if (gDay.regular) return int64_t(gDay.start) + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    return int64_t(mktime(&t));
}

// ---- Paths and directories ---------------------------------------------------

uint32_t QueryAttributes(const char* path, uint32_t* attributes) {
    char p[260];
    if (!CopyPath(p, path)) return Fail(ENAMETOOLONG);
    FileInfo info;
    if (!StatPath(p, true, &info)) return Fail(errno);
    *attributes = AttributesOf(p, info.mode) & (kAttrDirectory | kAttrArchived);
    return 0;
}

uint32_t SetAttributes(const char* path, uint32_t attributes) {
    char p[260];
    if (!CopyPath(p, path)) return Fail(ENAMETOOLONG);
    StripOneSlash(p);
    bool fresh = IsFresh(p);
    mode_t present;
    if (fresh && gFresh.modeKnown) {
        present = gFresh.mode;
    } else {
        struct stat st;
        if (stat(p, &st) != 0) return Fail(errno);
        present = st.st_mode;
    }
    // The hidden, system and archived bits first: storing them needs the
    // write permission that the mode may take away. A file the layer has just
    // made has no DOSATTRIB to remove.
    if (!fresh || (attributes & kDosAttribBits) != 0) {
        if (fresh) ForgetFresh();
        fresh = false;
        WriteDosAttrib(p, attributes);
    }
    mode_t mode = ModeFor(present, attributes);
    // An object whose mode is that already is left alone.
    if (mode != (present & 07777)) {
        if (chmod(p, mode) != 0) return Fail(errno);
    }
    if (fresh) {
        gFresh.mode = (present & S_IFMT) | mode;
        gFresh.modeKnown = true;
    }
    return 0;
}

uint32_t FindFirst(const char* path, FindData* out) {
    char p[260];
    if (!CopyPath(p, path)) return 0;
    size_t n = std::strlen(p);
    if (n > 0 && p[n - 1] == '/') {
        if (n + 3 >= sizeof p) return 0;
        std::strcpy(p + n, "*.*");
    }
    int slot = 0;
    while (slot < int(kSearchSlots) && gSearches[slot].used) ++slot;
    if (slot == int(kSearchSlots)) {
        Fail(EMFILE);
        return 0;
    }
    Search& s = gSearches[slot];
    const char* cut = std::strrchr(p, '/');
    const char* name = cut != nullptr ? cut + 1 : p;

    if (std::strpbrk(name, "*?") == nullptr) {  // no wildcards: look the path up
        FileInfo info;
        if (!StatPath(p, true, &info)) {
            Fail(errno);
            return 0;
        }
        FillFindData(p, name, info, out);
        if (IsFresh(p)) {
            gFresh.mode = info.mode;
            gFresh.modeKnown = true;
        }
        s = Search();
        s.used = true;
        return uint32_t(slot + 1);
    }

    s = Search();
    size_t folderLength = cut != nullptr ? size_t(cut - p) + 1 : 0;
    std::memcpy(s.folder, p, folderLength);
    s.folder[folderLength] = '\0';
    std::strcpy(s.pattern, name);
    s.dir = opendir(folderLength > 0 ? s.folder : ".");
    if (s.dir == nullptr) {
        Fail(errno);
        return 0;
    }
    s.used = true;
    if (!NextMatch(s, out)) {
        FindEnd(uint32_t(slot + 1));
        RecordError(kErrOther);
        return 0;
    }
    return uint32_t(slot + 1);
}

uint32_t FindNext(uint32_t findHandle, FindData* out) {
    if (findHandle == 0 || findHandle > kSearchSlots) return 1;
    Search& s = gSearches[findHandle - 1];
    if (!s.used) return 1;
    return NextMatch(s, out) ? 0 : 1;
}

uint32_t FindEnd(uint32_t findHandle) {
    if (findHandle == 0 || findHandle > kSearchSlots) return 1;
    Search& s = gSearches[findHandle - 1];
    if (!s.used) return 1;
    if (s.dir != nullptr) closedir(s.dir);
    s = Search();
    return 0;
}

bool WildcardMatch(const char* pattern, const char* name) {
    // match[j]: pattern[0..i) matches name[0..j). One row per pattern character.
    size_t m = std::strlen(name);
    if (m > 259) return false;
    bool row[261];
    bool next[261];
    row[0] = true;
    for (size_t j = 1; j <= m; ++j) row[j] = false;
    auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    };
    for (const char* pc = pattern; *pc; ++pc) {
        char c = *pc;
        // A trailing ".*" may also match nothing at all.
        bool dotStarAtEnd = c == '.' && pc[1] == '*' && pc[2] == '\0';
        if (c == '*') {
            next[0] = row[0];
            for (size_t j = 1; j <= m; ++j) next[j] = next[j - 1] || row[j];
        } else if (c == '?') {
            for (size_t j = 0; j <= m; ++j) {
                bool one = j > 0 && row[j - 1];
                // '?' may match nothing at the end of the name or before a '.'.
                bool none = row[j] && (j == m || name[j] == '.');
                next[j] = one || none;
            }
        } else {
            next[0] = false;
            for (size_t j = 1; j <= m; ++j)
                next[j] = row[j - 1] && upper(name[j - 1]) == upper(c);
        }
        if (dotStarAtEnd) {
            // "." then "*", or nothing at all.
            bool star[261];
            star[0] = next[0];
            for (size_t j = 1; j <= m; ++j) star[j] = star[j - 1] || next[j];
            for (size_t j = 0; j <= m; ++j) row[j] = star[j] || row[j];
            ++pc;  // the '*' is consumed
            continue;
        }
        std::memcpy(row, next, (m + 1) * sizeof(bool));
    }
    return row[m];
}

uint32_t CreateDir(const char* path) {
    char p[260];
    if (!CopyPath(p, path)) return Fail(ENAMETOOLONG);
    StripOneSlash(p);
    if (mkdir(p, 0777) != 0) return Fail(errno);
    RememberFresh(p);
    return 0;
}

uint32_t Delete(const char* path) {
    char p[260];
    if (!CopyPath(p, path)) return Fail(ENAMETOOLONG);
    if (IsFresh(p)) ForgetFresh();
    if (unlink(p) != 0) return Fail(errno);
    return 0;
}

namespace {

// FEA2LIST: cbList (u32, the whole list's length), then FEA2 entries:
// oNextEntryOffset u32 (0 on the last entry), fEA u8, cbName u8, cbValue u16,
// szName[cbName + 1] (NUL-terminated), value[cbValue]. All little-endian.
uint32_t Le16(const uint8_t* list, uint32_t at) {
    return uint32_t(list[at]) | uint32_t(list[at + 1]) << 8;
}
uint32_t Le32(const uint8_t* list, uint32_t at) {
    return Le16(list, at) | Le16(list, at + 2) << 16;
}

// Checks the whole list before anything is set: every entry lies inside
// cbList, every name is terminated where its length says, and entries only
// move forward. Answers the number of entries, or -1 for a malformed list.
int CountEaEntries(const uint8_t* list, uint32_t size) {
    if (list == nullptr || size < 4) return -1;
    uint32_t cbList = Le32(list, 0);
    if (cbList < 4 || cbList > size) return -1;
    int count = 0;
    for (uint32_t at = 4; at < cbList;) {
        if (cbList - at < 8) return -1;
        uint32_t next = Le32(list, at);
        uint32_t cbName = list[at + 5];
        uint32_t cbValue = Le16(list, at + 6);
        uint32_t length = 8 + cbName + 1 + cbValue;
        if (cbName == 0 || length > cbList - at) return -1;
        if (list[at + 8 + cbName] != 0 || std::memchr(list + at + 8, 0, cbName) != nullptr)
            return -1;
        ++count;
        if (next == 0) break;
        if (next < length || next > cbList - at) return -1;
        at += next;
        if (at == cbList) return -1;  // an offset that leads past the last entry
    }
    return count;
}

// Sets every entry of a checked list as user.NAME through set (a setxattr or
// fsetxattr call). A name or value the kernel refuses is skipped; a file or
// file system that takes no attributes at all fails the list.
template <typename Set>
uint32_t SetEaEntries(const uint8_t* list, Set set) {
    for (uint32_t at = 4;;) {
        uint32_t next = Le32(list, at);
        uint32_t cbName = list[at + 5];
        uint32_t cbValue = Le16(list, at + 6);
        char name[5 + 256];
        std::memcpy(name, "user.", 5);
        std::memcpy(name + 5, list + at + 8, cbName + 1);
        if (set(name, list + at + 8 + cbName + 1, size_t(cbValue)) != 0) {
            if (errno != EINVAL && errno != ERANGE && errno != E2BIG && errno != ENOSPC)
                return Fail(errno);
        }
        if (next == 0) break;
        at += next;
    }
    return 0;
}

}  // namespace

uint32_t SetEaList(const char* path, const uint8_t* list, uint32_t size) {
    char p[260];
    if (!CopyPath(p, path) || list == nullptr) return 1;
    StripOneSlash(p);
    // The list may name DOSATTRIB itself: the file is no longer known to lack it.
    if (IsFresh(p)) ForgetFresh();
    int count = CountEaEntries(list, size);
    if (count < 0) return 1;
    if (count == 0) return 0;  // an empty list attaches nothing, successfully
    struct stat st;
    if (stat(p, &st) != 0) return Fail(errno);
    return SetEaEntries(list, [&](const char* name, const void* value, size_t length) {
        return setxattr(p, name, value, length, 0);
    });
}

// ---- Output below a directory -----------------------------------------------

namespace {

// Directories below a handle are opened with openat2 and RESOLVE_BENEATH; a
// kernel without it gets a walk of one component at a time.
bool gWalkOnly = false;

// Links followed in one name, as the kernel allows.
constexpr int kMaxLinks = 40;

// Standard input, output and error are 0..2: a handle never takes their
// numbers, so 0 stays "no file" and a closed stdout never receives a file.
// Answers the descriptor (the old one closed when it moved), or -1.
int AboveStdio(int fd) {
    if (fd < 0 || fd >= 3) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int e = errno;
    close(fd);
    errno = e;
    return moved;
}

// The walk: each directory is opened without following a link; a link found
// on the way is read and its text put in its place, refused when it is
// absolute, and a ".." never climbs above base. -1 with errno set.
int WalkBeneath(int base, const char* dirs) {
    constexpr int kMaxDepth = 160;
    int stack[kMaxDepth];
    int depth = 0;
    auto fail = [&](int e) {
        while (depth > 0) close(stack[--depth]);
        errno = e;
        return -1;
    };
    char rest[PATH_MAX];
    size_t n = std::strlen(dirs);
    if (n >= sizeof rest) return fail(ENAMETOOLONG);
    std::memcpy(rest, dirs, n + 1);
    int links = 0;
    char* p = rest;
    while (*p != '\0') {
        if (*p == '/') {
            ++p;
            continue;
        }
        char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        char* next = end;
        if (*end == '/') *next++ = '\0';
        if (std::strcmp(p, ".") == 0) {
            p = next;
            continue;
        }
        if (std::strcmp(p, "..") == 0) {
            if (depth == 0) return fail(EXDEV);
            close(stack[--depth]);
            p = next;
            continue;
        }
        int at = depth > 0 ? stack[depth - 1] : base;
        int fd;
        do fd = openat(at, p, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (depth == kMaxDepth) {
                close(fd);
                return fail(ENAMETOOLONG);
            }
            stack[depth++] = fd;
            p = next;
            continue;
        }
        if (errno != ENOTDIR && errno != ELOOP) return fail(errno);
        char text[PATH_MAX];
        ssize_t length = readlinkat(at, p, text, sizeof text - 1);
        if (length < 0) return fail(ENOTDIR);  // not a link: something else is in the way
        text[length] = '\0';
        if (++links > kMaxLinks) return fail(ELOOP);
        if (text[0] == '/') return fail(EXDEV);
        char spliced[PATH_MAX];
        int m = std::snprintf(spliced, sizeof spliced, "%s/%s", text, next);
        if (m < 0 || size_t(m) >= sizeof spliced) return fail(ENAMETOOLONG);
        std::memcpy(rest, spliced, size_t(m) + 1);
        p = rest;
    }
    if (depth == 0) return fcntl(base, F_DUPFD_CLOEXEC, 3);
    int result = stack[--depth];
    while (depth > 0) close(stack[--depth]);
    return result;
}

// Opens (O_PATH) the directories dirs below base without leaving base.
int OpenDirsBeneath(int base, const char* dirs) {
    if (!gWalkOnly) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        // A rename elsewhere while the name is resolved answers EAGAIN.
        for (int tries = 0; tries < 16; ++tries) {
            long fd = syscall(SYS_openat2, base, dirs, &how, sizeof how);
            if (fd >= 0) return int(fd);
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno != ENOSYS) return -1;
            gWalkOnly = true;
            break;
        }
        if (!gWalkOnly) return -1;
    }
    return WalkBeneath(base, dirs);
}

// A name below a directory handle, split into the open directory that holds
// its last component and that component. One trailing '/' is removed; a name
// without a last component ("" or ".") is the directory itself (".").
struct Parent {
    int fd = -1;
    bool owned = false;
    const char* leaf = ".";
    char copy[260] = {};
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (owned) close(fd);
    }
};

// False with errno set. An absolute name, and a last component "..", would
// leave the directory.
bool OpenParent(uint32_t dir, const char* name, Parent* out) {
    if (dir == 0) {
        errno = EBADF;
        return false;
    }
    if (!CopyPath(out->copy, name != nullptr ? name : "")) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (out->copy[0] == '/') {
        errno = EXDEV;
        return false;
    }
    StripOneSlash(out->copy);
    char* slash = std::strrchr(out->copy, '/');
    char* leaf = slash != nullptr ? slash + 1 : out->copy;
    if (leaf[0] != '\0') out->leaf = leaf;
    if (std::strcmp(out->leaf, "..") == 0) {
        errno = EXDEV;
        return false;
    }
    if (slash == nullptr) {
        out->fd = int(dir);
        return true;
    }
    *slash = '\0';
    out->fd = OpenDirsBeneath(int(dir), out->copy);
    if (out->fd < 0) return false;
    out->owned = true;
    return true;
}

// The mode the layer gives a file it creates, less the umask (learned once).
mode_t CreatedFileMode() {
    static mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mode_t(0666 & ~mask);
}

void DropPendingAtExit() { DropPendingOutputs(); }

}  // namespace

void DropPendingOutputs() {
    for (Output& o : gOutputs) {
        if (o.used && o.pending && o.beside) {
            unlinkat(o.dir, o.temp, 0);
            o.pending = false;
        }
    }
}

void UseWalkResolution(bool on) { gWalkOnly = on; }

namespace {

// Opens name relative to the directory at, as a handle (above standard
// input, output and error), or 0.
uint32_t OpenHandle(int at, const char* name, int flags) {
    int fd;
    do fd = openat(at, name, flags);
    while (fd < 0 && errno == EINTR);
    fd = AboveStdio(fd);
    if (fd < 0) {
        Fail(errno);
        return 0;
    }
    return uint32_t(fd);
}

}  // namespace

uint32_t OpenDirectory(const char* path) {
    const char* p = path != nullptr && path[0] != '\0' ? path : ".";
    return OpenHandle(AT_FDCWD, p, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

uint32_t QueryBeneath(uint32_t dir, const char* name, FindData* out) {
    Parent parent;
    if (!OpenParent(dir, name, &parent)) return Fail(errno);
    struct statx sx;
    if (statx(parent.fd, parent.leaf, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) != 0)
        return Fail(errno);
    std::memset(out, 0, sizeof *out);
    if (S_ISDIR(sx.stx_mode)) out->attributes |= kAttrDirectory;
    if (S_ISREG(sx.stx_mode) && (sx.stx_mode & 0222) == 0) out->attributes |= kAttrReadOnly;
    bool born = (sx.stx_mask & STATX_BTIME) != 0;
    out->created = ToDateTime(born ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
    out->accessed = ToDateTime(sx.stx_atime.tv_sec);
    out->written = ToDateTime(sx.stx_mtime.tv_sec);
    out->size = sx.stx_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sx.stx_size);
    size_t n = std::strlen(parent.leaf);
    if (n > 255) n = 255;
    std::memcpy(out->name, parent.leaf, n);
    return 0;
}

uint32_t CreateDirBeneath(uint32_t dir, const char* name) {
    Parent parent;
    if (!OpenParent(dir, name, &parent)) return Fail(errno);
    if (mkdirat(parent.fd, parent.leaf, 0777) != 0) return Fail(errno);
    return 0;
}

uint32_t OpenDirBeneath(uint32_t dir, const char* name) {
    Parent parent;
    if (!OpenParent(dir, name, &parent)) {
        Fail(errno);
        return 0;
    }
    return OpenHandle(parent.fd, parent.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

uint32_t CreateOutput(uint32_t dir, const char* name, uint32_t how) {
    Output* slot = nullptr;
    for (Output& o : gOutputs)
        if (!o.used) slot = &o;
    if (slot == nullptr) {
        Fail(EMFILE);
        return 0;
    }
    Parent parent;
    if (!OpenParent(dir, name, &parent)) {
        Fail(errno);
        return 0;
    }
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    // The create itself tells whether anything is at the name: a file, a
    // link (followed by no one), a FIFO (never opened, so nothing waits).
    int fd;
    do fd = openat(parent.fd, parent.leaf, kFlags, 0666);
    while (fd < 0 && errno == EINTR);
    bool beside = false;
    char temp[sizeof slot->temp] = {};
    if (fd < 0) {
        if (errno != EEXIST || how != kOutputReplace) {
            Fail(errno);
            return 0;
        }
        struct stat st;
        if (fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail(errno);
            return 0;
        }
        // A directory is no file to replace; a read-only file is never
        // replaced, even by root.
        if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) {
            Fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
            return 0;
        }
        for (int tries = 0; tries < 64; ++tries) {
            std::snprintf(temp, sizeof temp, ".vorsfx-%ld-%u.tmp", long(getpid()), gTempCounter++);
            do fd = openat(parent.fd, temp, kFlags, 0666);
            while (fd < 0 && errno == EINTR);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) {
            Fail(errno);
            return 0;
        }
        beside = true;
        if (!gDropAtExit) {
            std::atexit(DropPendingAtExit);
            gDropAtExit = true;
        }
    }
    int moved = AboveStdio(fd);
    if (moved < 0) {
        int e = errno;
        unlinkat(parent.fd, beside ? temp : parent.leaf, 0);
        Fail(e);
        return 0;
    }
    slot->fd = moved;
    slot->dir = parent.fd;
    slot->dirOwned = parent.owned;
    parent.owned = false;  // the slot keeps the directory open
    slot->pending = true;
    slot->beside = beside;
    slot->plain = true;
    slot->mode = S_IFREG | CreatedFileMode();
    std::snprintf(slot->name, sizeof slot->name, "%s", parent.leaf);
    std::memcpy(slot->temp, temp, sizeof temp);
    slot->used = 1;
    return uint32_t(moved);
}

uint32_t CommitOutput(uint32_t handle) {
    Output* o = OutputOf(handle);
    if (o == nullptr || !o->pending) return Fail(EBADF);
    if (o->beside && renameat(o->dir, o->temp, o->dir, o->name) != 0) {
        int e = errno;
        unlinkat(o->dir, o->temp, 0);
        o->pending = false;
        return Fail(e);
    }
    o->pending = false;
    o->beside = false;
    return 0;
}

uint32_t DiscardOutput(uint32_t handle) {
    Output* o = OutputOf(handle);
    if (o == nullptr || !o->pending) return Fail(EBADF);
    o->pending = false;
    if (unlinkat(o->dir, o->beside ? o->temp : o->name, 0) != 0) return Fail(errno);
    return 0;
}

uint32_t SetHandleAttributes(uint32_t handle, uint32_t attributes) {
    int fd = int(handle);
    Output* o = OutputOf(handle);
    mode_t present;
    if (o != nullptr) {
        present = o->mode;
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0) return Fail(errno);
        present = st.st_mode;
    }
    // The hidden, system and archived bits first: storing them needs the
    // write permission that the mode may take away. A file the layer has just
    // made has no DOSATTRIB to remove.
    uint32_t bits = attributes & kDosAttribBits;
    if (bits != 0) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "0x%x", unsigned(bits));
        fsetxattr(fd, kDosAttribName, text, size_t(n) + 1, 0);
        if (o != nullptr) o->plain = false;
    } else if (o == nullptr || !o->plain) {
        fremovexattr(fd, kDosAttribName);
    }
    mode_t mode = ModeFor(present, attributes);
    if (mode != (present & 07777)) {
        if (fchmod(fd, mode) != 0) return Fail(errno);
        if (o != nullptr) o->mode = (present & S_IFMT) | mode;
    }
    return 0;
}

uint32_t SetHandleEaList(uint32_t handle, const uint8_t* list, uint32_t size) {
    int count = CountEaEntries(list, size);
    if (count < 0) return 1;
    if (count == 0) return 0;
    // The list may name DOSATTRIB itself: the file is no longer known to lack it.
    if (Output* o = OutputOf(handle)) o->plain = false;
    int fd = int(handle);
    return SetEaEntries(list, [&](const char* name, const void* value, size_t length) {
        return fsetxattr(fd, name, value, length, 0);
    });
}

// ---- Volumes and drives ------------------------------------------------------

uint32_t QueryVolumeLabel(const char* drive, char* buffer, uint32_t size) {
    if (size == 0) return 1;
    buffer[0] = '\0';
    int fd = OpenDrive(drive);
    if (fd < 0) return Fail(errno);
    char label[FSLABEL_MAX + 1] = {};
    int r = ioctl(fd, FS_IOC_GETFSLABEL, label);
    int e = errno;
    close(fd);
    if (r != 0) return Fail(e);
    label[FSLABEL_MAX] = '\0';
    size_t n = std::strlen(label);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, label, n);
    buffer[n] = '\0';
    return 0;
}

uint32_t SetVolumeLabel(const char* drive, char* label) {
    char* dot = std::strchr(label, '.');
    if (dot != nullptr) *dot = ' ';
    char text[FSLABEL_MAX] = {};
    size_t n = std::strlen(label);
    if (n > 11) n = 11;  // a volume label holds 11 characters
    std::memcpy(text, label, n);
    int fd = OpenDrive(drive);
    if (fd < 0) return Fail(errno);
    int r = ioctl(fd, FS_IOC_SETFSLABEL, text);
    int e = errno;
    close(fd);
    if (r != 0) return Fail(e);
    return 0;
}

uint32_t DriveKind(const char* drive) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!StatDrive(drive, resolved, &st)) return kDriveFixed;
    char flag[96];
    unsigned maj = major(st.st_dev), min = minor(st.st_dev);
    std::snprintf(flag, sizeof flag, "/sys/dev/block/%u:%u/removable", maj, min);
    if (access(flag, F_OK) != 0)  // a partition: its disk holds the flag
        std::snprintf(flag, sizeof flag, "/sys/dev/block/%u:%u/../removable", maj, min);
    return ReadFlag(flag) ? kDriveRemovable : kDriveFixed;
}

uint32_t FileSystemName(const char* destination, char* out) {
    out[0] = '\0';
    char resolved[PATH_MAX];
    struct stat st;
    if (!StatDrive(destination, resolved, &st)) return 1;
    struct statfs fs;
    if (statfs(resolved, &fs) != 0) return Fail(errno);
    struct Name { unsigned long magic; const char* name; };
    static const Name kNames[] = {
        {MSDOS_SUPER_MAGIC, "FAT"},    {EXT4_SUPER_MAGIC, "EXT4"},
        {XFS_SUPER_MAGIC, "XFS"},      {TMPFS_MAGIC, "TMPFS"},
        {BTRFS_SUPER_MAGIC, "BTRFS"},  {OVERLAYFS_SUPER_MAGIC, "OVERLAY"},
        {NFS_SUPER_MAGIC, "NFS"},      {0xFF534D42ul, "CIFS"},
        {0xFE534D42ul, "SMB2"},        {0x2011BAB0ul, "EXFAT"},
        {0x5346544Eul, "NTFS"},        {0x65735546ul, "FUSE"},
        {0x2FC12FC1ul, "ZFS"},         {0xF2F52010ul, "F2FS"},
        {ISOFS_SUPER_MAGIC, "ISO9660"}, {SQUASHFS_MAGIC, "SQUASHFS"},
        {0xF995E849ul, "HPFS"},        {RAMFS_MAGIC, "RAMFS"},
    };
    const char* name = "OTHER";
    for (const Name& n : kNames)
        if ((unsigned long)fs.f_type == n.magic) name = n.name;
    std::strcpy(out, name);
    return 0;
}

// ---- Console and process -----------------------------------------------------

uint32_t StdHandle(uint32_t kind) { return kind <= 2 ? kind : 2; }

uint32_t IsTerminal(uint32_t handle) { return isatty(int(handle)) == 1 ? 1 : 0; }

uint32_t ConsoleSize(uint32_t* columns, uint32_t* lines) {
    *columns = 80;
    *lines = 23;
    return 0;
}

namespace {

void (*gBreakHandler)(int) = nullptr;

// The second Ctrl-C ends the process as usual (the action is back to the
// default when this runs), but first removes a temporary file that was to
// replace an existing one: the old file stays as it was.
void OnLaterBreak(int signal) {
    DropPendingOutputs();
    raise(signal);
}

void OnFirstBreak(int signal) {
    if (gBreakHandler != nullptr) gBreakHandler(signal);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnLaterBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

uint32_t InstallBreakHandler(void (*handler)(int)) {
    gBreakHandler = handler;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFirstBreak;
    sigemptyset(&sa.sa_mask);
    // The handler runs once; the next Ctrl-C ends the process.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    if (sigaction(SIGINT, &sa, nullptr) != 0) return 1;
    // A write past the file-size limit (ulimit -f) fails with EFBIG, which
    // Write answers as a full disk, instead of ending the process with
    // SIGXFSZ and leaving the partial file behind.
    signal(SIGXFSZ, SIG_IGN);
    CatchEndingSignals();
    return 0;
}

uint32_t DrainKeyboard() {
    // Only typed-ahead keys on a terminal are dropped; scripted input stays.
    // What is left of a key already read goes too: the scan code of a cursor
    // or function key (F7's would read as 'A' at the next question) and a
    // byte read after an Esc.
    gPendingScan = -1;
    gPushedByte = -1;
    if (isatty(0)) tcflush(0, TCIFLUSH);
    return 0;
}

uint32_t NamesCaseSensitive() { return 0; }

char* UpperCase(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
    return text;
}

const char* FindDriveColon(const char* text, int which) {
    return which == 1 ? std::strchr(text, ':') : std::strrchr(text, ':');
}

int ReadKey() {
    if (gPendingScan >= 0) {
        int scan = gPendingScan;
        gPendingScan = -1;
        return scan;
    }
    if (!isatty(0)) {
        int c = ReadByte(-1);
        if (c < 0) return 3;  // end of input: as Ctrl-C, so a run never spins
        return c == '\n' ? 13 : c;
    }
    struct termios raw;
    if (tcgetattr(0, &gSavedTerm) != 0) return 3;
    raw = gSavedTerm;
    // No echo, no line editing, no signal keys (Ctrl-C arrives as 3), CR as is.
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!gAtExitDone) {
        std::atexit(RestoreAtExit);
        CatchEndingSignals();
        gAtExitDone = true;
    }
    // Marked before the change, so a signal that comes between the two
    // still finds the settings to restore.
    gTermChanged = 1;
    if (tcsetattr(0, TCSANOW, &raw) != 0) gTermChanged = 0;
    int key = ReadTerminalKey();
    RestoreTerminal();
    return key;
}

void RestoreTerminal() {
    if (!gTermChanged) return;
    tcsetattr(0, TCSANOW, &gSavedTerm);
    gTermChanged = 0;
}

void SetArgv0(const char* argv0) { gArgv0 = argv0; }

uint32_t OpenToRead(const char* path) {
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY); while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Fail(errno);
        return 0;
    }
    struct stat st;
    int moved = fd;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        moved = -1;
    } else if (fd < 3) {  // never one of the standard handles, as with Open
        moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    if (moved != fd) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    if (moved < 0) {
        Fail(errno);
        return 0;
    }
    return uint32_t(moved);
}

uint32_t OwnPath(char* buffer, uint32_t size) {
    if (size == 0) return 1;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
    } else if (gArgv0 == nullptr || !ResolvePath(gArgv0, path, sizeof path)) {
        buffer[0] = '\0';
        return 1;
    }
    size_t length = std::strlen(path);
    if (length >= size) {
        buffer[0] = '\0';
        return 1;
    }
    std::memcpy(buffer, path, length + 1);
    return 0;
}

// The same file is the same device and inode. /proc/self/exe leads to the
// running program's file even when it was renamed or removed since.
uint32_t IsOwnFile(uint32_t handle) {
    struct stat open, own;
    if (fstat(int(handle), &open) != 0) return 0;
    if (stat("/proc/self/exe", &own) != 0) {
        char path[PATH_MAX];
        if (OwnPath(path, sizeof path) != 0 || stat(path, &own) != 0) return 0;
    }
    return open.st_dev == own.st_dev && open.st_ino == own.st_ino ? 1 : 0;
}

void Today(int* year, int* month, int* day) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    *year = t.tm_year + 1900;
    *month = t.tm_mon + 1;
    *day = t.tm_mday;
}

void LocaleDateFormat(int* dateFormat, int* country) {
    // Switch to the user's locale for the two categories read here, then back.
    char savedTime[128] = "C";
    char savedPhone[128] = "C";
    if (const char* s = setlocale(LC_TIME, nullptr)) std::snprintf(savedTime, sizeof savedTime, "%s", s);
    if (const char* s = setlocale(LC_TELEPHONE, nullptr))
        std::snprintf(savedPhone, sizeof savedPhone, "%s", s);
    setlocale(LC_TIME, "");
    setlocale(LC_TELEPHONE, "");

    // The order in which day, month and year appear in the date format.
    const char* format = nl_langinfo(D_FMT);
    int day = -1, month = -1, year = -1, at = 0;
    for (const char* p = format; p != nullptr && *p; ++p) {
        if (*p != '%' || p[1] == '\0') continue;
        char c = *++p;
        while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^') && p[1])
            c = *++p;
        if ((c == 'd' || c == 'e') && day < 0) day = at++;
        else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && month < 0) month = at++;
        else if ((c == 'y' || c == 'Y' || c == 'C' || c == 'G') && year < 0) year = at++;
        else if (c == 'F' && year < 0) { year = at++; month = at++; day = at++; }
        else if (c == 'D' && month < 0) { month = at++; day = at++; year = at++; }
    }
    if (year == 0) *dateFormat = 2;
    else if (day >= 0 && month >= 0 && day < month) *dateFormat = 1;
    else *dateFormat = 0;

    *country = 1;
    const char* prefix = nl_langinfo(_NL_TELEPHONE_INT_PREFIX);
    if (prefix != nullptr && *prefix) {
        int code = std::atoi(prefix);
        if (code > 0 && code < 10000) *country = code;
    }
    setlocale(LC_TIME, savedTime);
    setlocale(LC_TELEPHONE, savedPhone);
}

void Exit(int code) {
    RestoreTerminal();
    std::exit(code);
}

}  // namespace posix

FindFile::~FindFile() {
    if (handle != 0) posix::FindEnd(handle);
}
