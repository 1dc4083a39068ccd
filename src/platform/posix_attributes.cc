// Attributes and extended attributes: the DOS attribute bits (read-only from
// the permission bits, hidden, system and archived in user.DOSATTRIB), Unix
// modes from the archive, OS/2 extended attributes as user.* attributes, and
// the record of the object the layer has just made.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix_internal.h"

namespace {

// The extended attribute that keeps the hidden, system and archived bits, in
// the legacy text form "0x<hex>" with its NUL that SMB servers also read.
constexpr char kDosAttribName[] = "user.DOSATTRIB";
using posix::kDosAttribBits;

// The hidden/system/archived bits kept in user.DOSATTRIB (0 when absent).
uint32_t ReadDosAttrib(const char* path) {
    char text[32];
    ssize_t n = getxattr(path, kDosAttribName, text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    return uint32_t(std::strtoul(text, nullptr, 16)) & kDosAttribBits;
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

uint32_t AttributesOf(const char* path, mode_t mode, const posix::FreshRecord& fresh) {
    uint32_t a = posix::IsFresh(fresh, path) ? 0 : ReadDosAttrib(path);
    if (S_ISDIR(mode)) a |= kAttrDirectory;
    if ((mode & 0222) == 0) a |= kAttrReadOnly;
    return a;
}

// "user." and the name, into out; false when the name is longer than an
// OS/2 name can be.
bool UserAttributeName(const char* name, char (&out)[5 + 256]) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name);
    if (n > 255) return false;
    std::memcpy(out, "user.", 5);
    std::memcpy(out + 5, name, n + 1);
    return true;
}

// A name or value the kernel refuses is skipped; anything else means the
// object takes no attributes at all.
bool RefusedAttribute(int errnoValue) {
    return errnoValue == EINVAL || errnoValue == ERANGE || errnoValue == E2BIG ||
           errnoValue == ENOSPC;
}

}  // namespace

namespace posix {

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

void FillFindData(const char* path, const char* name, const FileInfo& info,
                  const FreshRecord& fresh, FindData* out) {
    std::memset(out, 0, sizeof *out);
    out->attributes = AttributesOf(path, info.mode, fresh);
    out->created = ToDateTime(info.created);
    out->accessed = ToDateTime(info.accessed);
    out->written = ToDateTime(info.written);
    out->size = info.size;
    size_t n = std::strlen(name);
    if (n > 255) n = 255;
    std::memcpy(out->name, name, n);
    out->name[n] = '\0';
}

void ForgetFresh(FreshRecord& fresh) { fresh = FreshRecord(); }

void RememberFresh(FreshRecord& fresh, const char* path) {
    ForgetFresh(fresh);
    size_t n = std::strlen(path);
    if (n >= sizeof fresh.path) return;
    std::memcpy(fresh.path, path, n + 1);
    fresh.valid = true;
}

bool IsFresh(const FreshRecord& fresh, const char* path) {
    return fresh.valid && std::strcmp(fresh.path, path) == 0;
}

}  // namespace posix

uint32_t Platform::QueryAttributes(const char* path, uint32_t* attributes) {
    char p[kPathSize];
    if (!posix::CopyPath(p, path)) return Fail(ENAMETOOLONG);
    posix::FileInfo info;
    if (!posix::StatPath(p, true, &info)) return Fail(errno);
    *attributes = AttributesOf(p, info.mode, fresh_) & (kAttrDirectory | kAttrArchived);
    return 0;
}

uint32_t Platform::SetAttributes(const char* path, uint32_t attributes) {
    char p[kPathSize];
    if (!posix::CopyPath(p, path)) return Fail(ENAMETOOLONG);
    posix::StripOneSlash(p);
    bool fresh = posix::IsFresh(fresh_, p);
    mode_t present;
    if (fresh && fresh_.modeKnown) {
        present = fresh_.mode;
    } else {
        struct stat st;
        if (stat(p, &st) != 0) return Fail(errno);
        present = st.st_mode;
    }
    // The hidden, system and archived bits first: storing them needs the
    // write permission that the mode may take away. A file the layer has just
    // made has no DOSATTRIB to remove.
    if (!fresh || (attributes & kDosAttribBits) != 0) {
        if (fresh) posix::ForgetFresh(fresh_);
        fresh = false;
        posix::WriteDosAttrib(p, attributes);
    }
    mode_t mode = ModeFor(present, attributes);
    // An object whose mode is that already is left alone.
    if (mode != (present & 07777)) {
        if (chmod(p, mode) != 0) return Fail(errno);
    }
    if (fresh) {
        fresh_.mode = (present & S_IFMT) | mode;
        fresh_.modeKnown = true;
    }
    return 0;
}

uint32_t Platform::SetHandleAttributes(uint32_t handle, uint32_t attributes) {
    int fd = int(handle);
    posix::OutputFile* o = posix::FindOutput(handle);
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

uint32_t Platform::SetEa(const char* path, const char* name, const uint8_t* value,
                         uint32_t size) {
    char p[kPathSize];
    char full[5 + 256];
    if (!posix::CopyPath(p, path)) return kEaFailed;
    if (!UserAttributeName(name, full)) return kEaRefused;
    posix::StripOneSlash(p);
    // The name may be DOSATTRIB itself: the file is no longer known to lack it.
    if (posix::IsFresh(fresh_, p)) posix::ForgetFresh(fresh_);
    if (setxattr(p, full, value, size, 0) == 0) return kEaSet;
    if (RefusedAttribute(errno)) return kEaRefused;
    Fail(errno);
    return kEaFailed;
}

uint32_t Platform::SetHandleEa(uint32_t handle, const char* name, const uint8_t* value,
                               uint32_t size) {
    char full[5 + 256];
    if (!UserAttributeName(name, full)) return kEaRefused;
    // The name may be DOSATTRIB itself: the file is no longer known to lack it.
    if (posix::OutputFile* o = posix::FindOutput(handle)) o->plain = false;
    if (fsetxattr(int(handle), full, value, size, 0) == 0) return kEaSet;
    if (RefusedAttribute(errno)) return kEaRefused;
    Fail(errno);
    return kEaFailed;
}
