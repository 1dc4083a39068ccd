// Volumes and drives: the volume label of the file system that holds a
// path, whether its disk is removable, and the file system's name.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/posix_internal.h"

namespace {

// The file system holding a drive text (null: the current directory); fills
// st for the nearest existing ancestor. False for drive letters.
bool StatDrive(const char* drive, char (&resolved)[PATH_MAX], struct stat* st) {
    if (drive != nullptr && posix::IsDriveLetterText(drive)) return false;
    if (!posix::ResolvePath(drive, resolved, sizeof resolved)) return false;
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

uint32_t Platform::QueryVolumeLabel(const char* drive, char* buffer, uint32_t size) {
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

uint32_t Platform::SetVolumeLabel(const char* drive, char* label) {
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

uint32_t Platform::DriveKind(const char* drive) {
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

uint32_t Platform::FileSystemName(const char* destination, char* out) {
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
