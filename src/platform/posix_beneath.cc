// Output below a directory: names resolved beneath a directory handle
// without leaving it (openat2 with RESOLVE_BENEATH, or a walk of one
// component at a time), the directories and files made there, and outputs
// written beside what they replace and renamed over it when complete.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_internal.h"

namespace {

// ---- Outputs not yet in place ------------------------------------------------

// Outputs not yet closed. The table is one for the process: the handlers of
// the signals that end it, and the exit-time clean-up, remove the temporary
// files of outputs not committed, and they can reach nothing but this table.
// A slot is read by those handlers, so its fields are written before it is
// marked used.
struct OutputSlot {
    volatile sig_atomic_t used = 0;
    posix::OutputFile file{-1, 0, false};
    int dir = -1;             // the directory that holds the name
    bool dirOwned = false;
    bool pending = false;     // neither committed nor discarded
    bool beside = false;      // made under the temporary name
    char name[kPathSize] = {};      // the last component
    char temp[40] = {};       // the temporary name beside it
};
constexpr int kOutputSlots = 8;
OutputSlot gOutputs[kOutputSlots];
unsigned gTempCounter = 0;
bool gDropAtExit = false;

OutputSlot* SlotOf(uint32_t handle) {
    for (OutputSlot& o : gOutputs)
        if (o.used && o.file.fd == int(handle)) return &o;
    return nullptr;
}

void ReleaseSlot(OutputSlot& o) {
    o.used = 0;
    if (o.dirOwned) close(o.dir);
    o.dir = -1;
    o.dirOwned = false;
    o.pending = false;
    o.file.fd = -1;
}

void DropPendingAtExit() { posix::DropPendingOutputs(); }

// ---- Names below a directory -------------------------------------------------

// Directories below a handle are opened with openat2 and RESOLVE_BENEATH; a
// kernel without it gets a walk of one component at a time. The kernel is one
// for the process, so what was learned of it is kept for the process.
bool gWalkOnly = false;

// Links followed in one name, as the kernel allows.
constexpr int kMaxLinks = 40;

// The walk: each directory is opened without following a link; a link found
// on the way is read and its text put in its place, refused when it is
// absolute (or, with noLinks, refused outright), and a ".." never climbs
// above base. -1 with errno set.
int WalkBeneath(int base, const char* dirs, bool noLinks) {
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
        if (noLinks) return fail(ELOOP);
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

// Opens (O_PATH) the directories dirs below base without leaving base; with
// noLinks, without following any link at all.
int OpenDirsBeneath(int base, const char* dirs, bool noLinks = false) {
    if (!gWalkOnly) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (noLinks ? RESOLVE_NO_SYMLINKS : 0);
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
    return WalkBeneath(base, dirs, noLinks);
}

// A name below a directory handle, split into the open directory that holds
// its last component and that component. One trailing '/' is removed; a name
// without a last component ("" or ".") is the directory itself (".").
struct Parent {
    int fd = -1;
    bool owned = false;
    const char* leaf = ".";
    char copy[kPathSize] = {};
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (owned) close(fd);
    }
};

// False with errno set. An absolute name, and a last component "..", would
// leave the directory. With noLinks no link is followed on the way.
bool OpenParent(uint32_t dir, const char* name, Parent* out, bool noLinks = false) {
    if (dir == 0) {
        errno = EBADF;
        return false;
    }
    if (!posix::CopyPath(out->copy, name != nullptr ? name : "")) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (out->copy[0] == '/') {
        errno = EXDEV;
        return false;
    }
    posix::StripOneSlash(out->copy);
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
    out->fd = OpenDirsBeneath(int(dir), out->copy, noLinks);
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

// Opens name relative to the directory at, as a handle (above standard
// input, output and error), or -1 with errno set.
int OpenAt(int at, const char* name, int flags) {
    int fd;
    do fd = openat(at, name, flags);
    while (fd < 0 && errno == EINTR);
    return posix::AboveStdio(fd);
}

}  // namespace

namespace posix {

OutputFile* FindOutput(uint32_t handle) {
    OutputSlot* o = SlotOf(handle);
    return o != nullptr ? &o->file : nullptr;
}

void CloseOutput(uint32_t handle) {
    if (OutputSlot* o = SlotOf(handle)) {
        if (o->pending && o->beside) unlinkat(o->dir, o->temp, 0);
        ReleaseSlot(*o);
    }
}

void DropPendingOutputs() {
    for (OutputSlot& o : gOutputs) {
        if (o.used && o.pending && o.beside) {
            unlinkat(o.dir, o.temp, 0);
            o.pending = false;
        }
    }
}

void UseWalkResolution(bool on) { gWalkOnly = on; }

}  // namespace posix

uint32_t Platform::OpenDirectory(const char* path) {
    const char* p = path != nullptr && path[0] != '\0' ? path : ".";
    int fd = OpenAt(AT_FDCWD, p, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno);
        return 0;
    }
    return uint32_t(fd);
}

uint32_t Platform::QueryBeneath(uint32_t dir, const char* name, FindData* out) {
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
    out->created = posix::ToDateTime(born ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
    out->accessed = posix::ToDateTime(sx.stx_atime.tv_sec);
    out->written = posix::ToDateTime(sx.stx_mtime.tv_sec);
    out->size = sx.stx_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sx.stx_size);
    size_t n = std::strlen(parent.leaf);
    if (n > 255) n = 255;
    std::memcpy(out->name, parent.leaf, n);
    return 0;
}

uint32_t Platform::CreateDirBeneath(uint32_t dir, const char* name) {
    Parent parent;
    if (!OpenParent(dir, name, &parent)) return Fail(errno);
    if (mkdirat(parent.fd, parent.leaf, 0777) != 0) return Fail(errno);
    return 0;
}

uint32_t Platform::OpenDirBeneath(uint32_t dir, const char* name) {
    Parent parent;
    if (!OpenParent(dir, name, &parent)) {
        Fail(errno);
        return 0;
    }
    int fd = OpenAt(parent.fd, parent.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail(errno);
        return 0;
    }
    return uint32_t(fd);
}

uint32_t Platform::CreateOutput(uint32_t dir, const char* name, uint32_t how) {
    OutputSlot* slot = nullptr;
    for (OutputSlot& o : gOutputs)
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
    int moved = posix::AboveStdio(fd);
    if (moved < 0) {
        int e = errno;
        unlinkat(parent.fd, beside ? temp : parent.leaf, 0);
        Fail(e);
        return 0;
    }
    slot->file.fd = moved;
    slot->dir = parent.fd;
    slot->dirOwned = parent.owned;
    parent.owned = false;  // the slot keeps the directory open
    slot->pending = true;
    slot->beside = beside;
    slot->file.plain = true;
    slot->file.mode = S_IFREG | CreatedFileMode();
    std::snprintf(slot->name, sizeof slot->name, "%s", parent.leaf);
    std::memcpy(slot->temp, temp, sizeof temp);
    slot->used = 1;
    return uint32_t(moved);
}

uint32_t Platform::CommitOutput(uint32_t handle) {
    OutputSlot* o = SlotOf(handle);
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

uint32_t Platform::DiscardOutput(uint32_t handle) {
    OutputSlot* o = SlotOf(handle);
    if (o == nullptr || !o->pending) return Fail(EBADF);
    o->pending = false;
    if (unlinkat(o->dir, o->beside ? o->temp : o->name, 0) != 0) return Fail(errno);
    return 0;
}

uint32_t Platform::CreateLinkBeneath(uint32_t dir, const char* name, const char* target,
                                     uint32_t how) {
    Parent parent;
    if (!OpenParent(dir, name, &parent, true)) return Fail(errno);
    if (std::strcmp(parent.leaf, ".") == 0) return Fail(EEXIST);
    if (symlinkat(target, parent.fd, parent.leaf) == 0) return 0;
    if (errno != EEXIST || how != kOutputReplace) return Fail(errno);
    struct stat st;
    if (fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    // As for files: a directory is no file to replace, a read-only file is
    // never replaced.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0))
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
    // The link is made beside the old object and renamed over it: the name
    // never goes missing, and the old object is not followed.
    char temp[40];
    int made = -1;
    for (int tries = 0; tries < 64 && made != 0; ++tries) {
        std::snprintf(temp, sizeof temp, ".vorsfx-%ld-%u.lnk", long(getpid()), gTempCounter++);
        made = symlinkat(target, parent.fd, temp);
        if (made != 0 && errno != EEXIST) break;
    }
    if (made != 0) return Fail(errno);
    if (renameat(parent.fd, temp, parent.fd, parent.leaf) != 0) {
        int e = errno;
        unlinkat(parent.fd, temp, 0);
        return Fail(e);
    }
    return 0;
}

uint32_t Platform::SetLinkTimeBeneath(uint32_t dir, const char* name, uint32_t written) {
    Parent parent;
    if (!OpenParent(dir, name, &parent, true)) return Fail(errno);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = time_t(localDays_.FromDateTime(written));
    times[1].tv_nsec = 0;
    if (utimensat(parent.fd, parent.leaf, times, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    return 0;
}
