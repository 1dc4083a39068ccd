// Files: opening and creating by path, reading, writing, moving, truncating,
// their date-times, read-only views in memory, and deleting.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/posix_internal.h"

uint32_t Platform::Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                        uint32_t attributes) {
    (void)sharing;  // POSIX does not enforce sharing modes
    char path[kPathSize];
    if (!posix::CopyPath(path, name)) return 0;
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
    if (posix::IsFresh(fresh_, path)) posix::ForgetFresh(fresh_);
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
    if (made && (attributes & posix::kDosAttribBits) == 0) posix::RememberFresh(fresh_, path);
    if (mayCreate && (attributes & posix::kDosAttribBits) != 0) posix::WriteDosAttrib(path, attributes);
    return uint32_t(fd);
}

uint32_t Platform::OpenToRead(const char* path) {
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

uint32_t Platform::Read(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) {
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

// One call for the whole count as a rule; a short count from the system
// before the end of the file is read on from where it stopped. Answers the
// errno of a failure, or 0.
static int ReadWholeAt(uint32_t handle, uint64_t offset, void* buffer, uint32_t count,
                       uint32_t* actual) {
    *actual = 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    if (offset > uint64_t(INT64_MAX)) return 0;  // beyond any file's end
    while (*actual < count) {
        ssize_t n = pread(int(handle), p + *actual, count - *actual, off_t(offset + *actual));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;  // end of file
        *actual += uint32_t(n);
    }
    return 0;
}

uint32_t Platform::ReadAt(uint32_t handle, uint64_t offset, void* buffer, uint32_t count,
                          uint32_t* actual) {
    const int error = ReadWholeAt(handle, offset, buffer, count, actual);
    return error != 0 ? Fail(error) : 0;
}

uint32_t Platform::ReadAtUnrecorded(uint32_t handle, uint64_t offset, void* buffer,
                                    uint32_t count, uint32_t* actual) {
    return ReadWholeAt(handle, offset, buffer, count, actual) != 0 ? 1 : 0;
}

uint32_t Platform::Write(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) {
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

uint32_t Platform::Close(uint32_t handle) {
    // An output that was never committed keeps a file made at its name and
    // loses a temporary one.
    posix::CloseOutput(handle);
    if (close(int(handle)) != 0 && errno != EINTR) return Fail(errno);
    return 0;
}

// Positions are 64-bit, as the kernel's are. The end of a file is its size
// as fstat tells it; a pipe or a terminal has no position to move.
uint32_t Platform::Seek(uint32_t handle, int64_t distance, uint64_t* newPosition,
                        uint32_t method) {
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

uint32_t Platform::TruncateHere(uint32_t handle) {
    off_t at = lseek(int(handle), 0, SEEK_CUR);
    if (at < 0 || ftruncate(int(handle), at) != 0) return Fail(errno);
    return 0;
}

uint32_t Platform::QueryFileTimes(uint32_t handle, uint32_t* created, uint32_t* accessed,
                                  uint32_t* written) {
    struct stat st;
    if (fstat(int(handle), &st) != 0) return Fail(errno);
    if (created != nullptr) {
        struct statx sx;
        if (statx(int(handle), "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
            (sx.stx_mask & STATX_BTIME) != 0)
            *created = posix::ToDateTime(sx.stx_btime.tv_sec);
        else
            *created = posix::ToDateTime(st.st_ctime);
    }
    if (accessed != nullptr) *accessed = posix::ToDateTime(st.st_atime);
    if (written != nullptr) *written = posix::ToDateTime(st.st_mtime);
    return 0;
}

uint32_t Platform::SetFileTime(uint32_t handle, uint32_t written) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = time_t(localDays_.FromDateTime(written));
    times[1].tv_nsec = 0;
    if (futimens(int(handle), times) != 0) return Fail(errno);
    return 0;
}

// A view starts at the page that holds offset. The file's size is taken
// right before the mapping, and nothing past it is mapped: touching a mapped
// page beyond the end of a file raises SIGBUS. A failure only means "read
// instead", so it leaves the last-error code alone. The view's pages are
// entered at once (MAP_POPULATE): one call instead of a fault every few pages.
const uint8_t* Platform::MapRead(uint32_t handle, uint64_t offset, uint32_t count) {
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

uint32_t Platform::Unmap(const uint8_t* view, uint32_t count) {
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

uint32_t Platform::Delete(const char* path) {
    char p[kPathSize];
    if (!posix::CopyPath(p, path)) return Fail(ENAMETOOLONG);
    if (posix::IsFresh(fresh_, p)) posix::ForgetFresh(fresh_);
    if (unlink(p) != 0) return Fail(errno);
    return 0;
}
