// The simulated platform: the controls and the operations it simulates (see
// sim.h); everything else is the real layer it derives from.
#include "platform/sim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix_internal.h"

namespace {

bool Resolve(const char* path, std::string* out) {
    char resolved[PATH_MAX];
    if (!posix::ResolvePath(path, resolved, sizeof resolved)) return false;
    *out = resolved;
    return true;
}

// The resolved form of a path given to an operation; false for drive
// letters and paths that cannot be resolved (the real layer then decides).
bool ResolveArgument(const char* path, std::string* out) {
    if (path != nullptr && posix::IsDriveLetterText(path)) return false;
    return Resolve(path, out);
}

// Sets a control to the resolved path (null: clears it).
uint32_t SetResolved(std::string* control, const char* path) {
    // A null path leaves resolved empty and so clears the control; a path that fails to resolve
    // changes nothing and gives 1.
    std::string resolved;
    if (path != nullptr && !Resolve(path, &resolved)) return 1;
    *control = resolved;
    return 0;
}

// The caller ensures size >= 1; a 12-character label in an 8-byte buffer keeps its first 7.
void CopyLabel(const std::string& label, char* buffer, uint32_t size) {
    size_t n = label.size() < size - 1 ? label.size() : size - 1;
    std::memcpy(buffer, label.data(), n);
    buffer[n] = '\0';
}

// Taking the disk out renames the drive folder back to the disk's home, so at exit each disk
// folder is back where it was.
void PutDiskBackAtExit() { Sim().InsertDisk(0); }

}  // namespace

// Made on first use and never destroyed, so that exit-time clean-up, in
// whatever order it runs, still finds it.
SimPlatform& Sim() {
    // Placement new in static storage means no destructor ever runs. The lambda runs on the first
    // call only and passes the object to UsePlatform before returning it.
    alignas(SimPlatform) static unsigned char storage[sizeof(SimPlatform)];
    static SimPlatform* const sim = [] {
        SimPlatform* made = new (storage) SimPlatform;
        UsePlatform(made);
        return made;
    }();
    return *sim;
}

// ---- Controls --------------------------------------------------------------------

void SimPlatform::Reset() {
    // The disk comes out first, while the controls still name the drive folder and the disk's
    // home; clearing them first would strand the disk's files in the drive.
    InsertDisk(0);
    c_ = Controls();
}

uint32_t SimPlatform::SetDrive(const char* folder) {
    // The drive cannot move while a disk is in, since its contents are that disk's home. A missing
    // folder is made; something there that is not a directory is refused.
    if (c_.current != 0 || folder == nullptr) return 1;
    std::string resolved;
    if (!Resolve(folder, &resolved)) return 1;
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0 && mkdir(resolved.c_str(), 0777) != 0) return 1;
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
    c_.drive = resolved;
    if (!diskBackAtExit_) {
        std::atexit(PutDiskBackAtExit);
        diskBackAtExit_ = true;
    }
    return 0;
}

uint32_t SimPlatform::AddDisk(int number, const char* home, const char* label) {
    // The disk in the drive cannot be redefined, because its home is away in the drive folder.
    // hasLabel keeps a disk with no label apart from one with an empty label.
    if (number < 1 || number > kMaxDisk || home == nullptr || number == c_.current) return 1;
    Disk d;
    struct stat st;
    if (!Resolve(home, &d.home) || stat(d.home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 1;
    d.defined = true;
    d.hasLabel = label != nullptr;
    if (label != nullptr) d.label = label;
    c_.disks[number] = d;
    return 0;
}

uint32_t SimPlatform::InsertDisk(int number) {
    // Changes are renames. With disk 2 in and 3 asked for, the drive folder becomes disk 2's home,
    // an empty drive folder is made, and disk 3's home is renamed onto it, which rename allows
    // because the target is an empty directory. If that last rename fails, the drive stays empty
    // and 1 comes back.
    if (number < 0 || number > kMaxDisk || (number != 0 && !c_.disks[number].defined)) return 1;
    if (number == c_.current) return 0;
    if (c_.current != 0) {  // take the disk out: the drive folder goes home
        if (rename(c_.drive.c_str(), c_.disks[c_.current].home.c_str()) != 0) return 1;
        c_.current = 0;
        mkdir(c_.drive.c_str(), 0777);
    }
    if (number != 0) {  // the disk's home becomes the (empty) drive folder
        if (rename(c_.disks[number].home.c_str(), c_.drive.c_str()) != 0) return 1;
        c_.current = number;
    }
    return 0;
}

int SimPlatform::CurrentDisk() const { return c_.current; }

// Out-of-range numbers and disks never defined both give an empty text.
const char* SimPlatform::DiskLabel(int number) const {
    if (number < 1 || number > kMaxDisk) return "";
    return c_.disks[number].label.c_str();
}

uint32_t SimPlatform::SetFat(const char* folder) {
    std::string resolved;
    if (folder == nullptr || !Resolve(folder, &resolved)) return 1;
    c_.fat.push_back(resolved);
    return 0;
}

uint32_t SimPlatform::SetLabel(const char* folder, const char* label) {
    std::string resolved;
    if (folder == nullptr || label == nullptr || !Resolve(folder, &resolved)) return 1;
    c_.labels.push_back(LabelledFolder{resolved, label});
    return 0;
}

// A negative quota means no limit, since Write applies the quota only when it is >= 0. Setting one
// restarts the byte count at zero.
void SimPlatform::SetWriteQuota(int64_t bytes) {
    c_.quota = bytes;
    c_.written = 0;
}

uint64_t SimPlatform::BytesWritten() const { return c_.written; }

// A null list makes an empty script that still counts as scripted, so ReadKey answers 3 at once.
void SimPlatform::SetKeys(const int* keys, uint32_t count) {
    c_.scripted = true;
    c_.keys.assign(keys, keys + (keys != nullptr ? count : 0));
    c_.nextKey = 0;
}

uint32_t SimPlatform::KeysLeft() const { return uint32_t(c_.keys.size() - c_.nextKey); }

void SimPlatform::SetExitTrap(void (*trap)(int code)) { c_.exitTrap = trap; }

void SimPlatform::SetQuietStdio(bool on) { c_.quietStdio = on; }

uint32_t SimPlatform::SetOwnPath(const char* path) { return SetResolved(&c_.ownPath, path); }

uint32_t SimPlatform::SetWriteJail(const char* folder) { return SetResolved(&c_.jail, folder); }

// ---- What the controls look at ---------------------------------------------------

bool SimPlatform::InDrive(const std::string& resolved) const {
    return !c_.drive.empty() && posix::IsUnder(resolved.c_str(), c_.drive.c_str());
}

// The labelled fixed folder holding a path (the innermost one), or null.
SimPlatform::LabelledFolder* SimPlatform::LabelledFolderOf(const std::string& resolved) {
    // The longest containing folder wins: with /a and /a/b labelled, /a/b/c gets the label of
    // /a/b. Only a longer folder replaces the one already found, so the first one added wins a
    // tie.
    LabelledFolder* best = nullptr;
    for (LabelledFolder& f : c_.labels)
        if (posix::IsUnder(resolved.c_str(), f.folder.c_str()) &&
            (best == nullptr || f.folder.size() > best->folder.size()))
            best = &f;
    return best;
}

// Called after an operation failed: not-ready is recorded only when no disk is in and the path
// lies in the drive folder, as on an empty real drive.
void SimPlatform::NotReadyWhenEmpty(const char* path) {
    std::string resolved;
    if (c_.current == 0 && ResolveArgument(path, &resolved) && InDrive(resolved))
        RecordError(posix::kErrNotReady);
}

// Making the jail itself or a folder above it (the user's target and the way
// to it) is allowed.
void SimPlatform::GuardWrite(const char* path, bool makingFolder) const {
    // Any write outside the jail ends the process. When making a folder, one that contains the
    // jail passes: with jail /t/out, making /t is allowed, but writing /t/x aborts. A path that
    // does not resolve aborts too.
    if (c_.jail.empty()) return;
    char resolved[PATH_MAX];
    if (path == nullptr || path[0] == '\0') return;  // the layer refuses it anyway
    bool resolves = posix::ResolvePath(path, resolved, sizeof resolved);
    if (resolves && makingFolder && posix::IsUnder(c_.jail.c_str(), resolved)) return;
    if (!resolves || !posix::IsUnder(resolved, c_.jail.c_str())) {
        std::fprintf(stderr, "vorsfx_sim: write outside %s: %s\n", c_.jail.c_str(), path);
        std::abort();
    }
}

// The handle's path is what the system says it is now.
void SimPlatform::GuardHandle(uint32_t handle, const char* name) const {
    // The /proc/self/fd link gives the open file's present path; name is appended for an entry
    // beneath a directory handle. Handle 0, which a failed create returns, is not checked.
    if (c_.jail.empty() || handle == 0) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%u", handle);
    char path[PATH_MAX];
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;  // not a handle of this process: the layer refuses it
    path[n] = '\0';
    std::string full = path;
    if (name != nullptr) full = full + "/" + name;
    GuardWrite(full.c_str());
}

// ---- Simulated operations --------------------------------------------------------

uint32_t SimPlatform::Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                           uint32_t attributes) {
    // Anything but read-only access, or an action with a bit of 0xF0 set, is guarded as a write
    // before the file is touched.
    if (access != kAccessRead || (action & 0xF0) != 0) GuardWrite(name);
    uint32_t handle = Platform::Open(name, access, sharing, action, attributes);
    if (handle == 0) NotReadyWhenEmpty(name);
    return handle;
}

uint32_t SimPlatform::OpenToRead(const char* path) {
    uint32_t handle = Platform::OpenToRead(path);
    if (handle == 0) NotReadyWhenEmpty(path);
    return handle;
}

uint32_t SimPlatform::Write(uint32_t handle, const void* buffer, uint32_t count,
                            uint32_t* actual) {
    // Standard handles are outside the quota; in quiet mode, output to 1 and 2 is dropped yet
    // reported as written. For files, a quota of 1000 with 900 written cuts a 300-byte write to
    // 100; written then reaches 1000 and every later write gets no room.
    if (handle < 3) {
        if (c_.quietStdio && handle != 0) {
            *actual = count;
            return 0;
        }
        return Platform::Write(handle, buffer, count, actual);
    }
    uint32_t allowed = count;
    if (c_.quota >= 0) {
        uint64_t room = uint64_t(c_.quota) > c_.written ? uint64_t(c_.quota) - c_.written : 0;
        if (room < allowed) allowed = uint32_t(room);
    }
    uint32_t result = Platform::Write(handle, buffer, allowed, actual);
    c_.written += *actual;
    return result;
}

uint32_t SimPlatform::Delete(const char* path) {
    GuardWrite(path);
    return Platform::Delete(path);
}

uint32_t SimPlatform::FindFirst(const char* path, FindData* out) {
    uint32_t handle = Platform::FindFirst(path, out);
    if (handle == 0) NotReadyWhenEmpty(path);
    return handle;
}

uint32_t SimPlatform::CreateDir(const char* path) {
    GuardWrite(path, true);
    return Platform::CreateDir(path);
}

uint32_t SimPlatform::SetAttributes(const char* path, uint32_t attributes) {
    GuardWrite(path);
    return Platform::SetAttributes(path, attributes);
}

uint32_t SimPlatform::SetHandleAttributes(uint32_t handle, uint32_t attributes) {
    GuardHandle(handle);
    return Platform::SetHandleAttributes(handle, attributes);
}

uint32_t SimPlatform::SetEa(const char* path, const char* name, const uint8_t* value,
                            uint32_t size) {
    GuardWrite(path);
    return Platform::SetEa(path, name, value, size);
}

uint32_t SimPlatform::SetHandleEa(uint32_t handle, const char* name, const uint8_t* value,
                                  uint32_t size) {
    GuardHandle(handle);
    return Platform::SetHandleEa(handle, name, value, size);
}

// The output operations resolve names beneath the target themselves; the
// guard checks where their result really is.
uint32_t SimPlatform::CreateDirBeneath(uint32_t dir, const char* name) {
    const uint32_t result = Platform::CreateDirBeneath(dir, name);
    GuardHandle(dir, name);
    return result;
}

uint32_t SimPlatform::CreateOutput(uint32_t dir, const char* name, uint32_t how) {
    const uint32_t handle = Platform::CreateOutput(dir, name, how);
    GuardHandle(handle);
    return handle;
}

uint32_t SimPlatform::CommitOutput(uint32_t handle) {
    GuardHandle(handle);
    return Platform::CommitOutput(handle);
}

// A link is an object of its own: the guard looks at where it is made (its
// name, not followed), never at where it leads.
uint32_t SimPlatform::CreateLinkBeneath(uint32_t dir, const char* name, const char* target,
                                        uint32_t how) {
    const uint32_t result = Platform::CreateLinkBeneath(dir, name, target, how);
    GuardHandle(dir, name);
    return result;
}

uint32_t SimPlatform::SetLinkTimeBeneath(uint32_t dir, const char* name, uint32_t written) {
    GuardHandle(dir, name);
    return Platform::SetLinkTimeBeneath(dir, name, written);
}

uint32_t SimPlatform::QueryVolumeLabel(const char* drive, char* buffer, uint32_t size) {
    std::string resolved;
    // size is checked first because buffer[0] is written. In the drive folder the disk in it
    // answers: with no disk in, a not-ready error and 1; an unlabelled disk gives 1 and an empty
    // buffer. Elsewhere the innermost labelled folder answers, and failing that the real layer.
    if (size == 0) return 1;
    if (ResolveArgument(drive, &resolved)) {
        if (InDrive(resolved)) {
            buffer[0] = '\0';
            if (c_.current == 0) {
                RecordError(posix::kErrNotReady);
                return 1;
            }
            const Disk& d = c_.disks[c_.current];
            if (!d.hasLabel) return 1;
            CopyLabel(d.label, buffer, size);
            return 0;
        }
        if (LabelledFolder* f = LabelledFolderOf(resolved)) {
            CopyLabel(f->label, buffer, size);
            return 0;
        }
    }
    return Platform::QueryVolumeLabel(drive, buffer, size);
}

uint32_t SimPlatform::SetVolumeLabel(const char* drive, char* label) {
    // The guard runs before anything else, so simulated labels are also refused outside the jail;
    // a null drive is guarded as the current folder. As in the real layer, the first dot becomes a
    // space in the caller's buffer and at most 11 characters are kept, so MY.DISK becomes MY DISK.
    GuardWrite(drive != nullptr ? drive : ".");
    std::string resolved;
    if (ResolveArgument(drive, &resolved)) {
        bool inDrive = InDrive(resolved);
        LabelledFolder* f = inDrive ? nullptr : LabelledFolderOf(resolved);
        if (inDrive || f != nullptr) {
            char* dot = std::strchr(label, '.');
            if (dot != nullptr) *dot = ' ';
            std::string text(label, std::strlen(label) > 11 ? 11 : std::strlen(label));
            if (f != nullptr) {
                f->label = text;
                return 0;
            }
            if (c_.current == 0) {
                RecordError(posix::kErrNotReady);
                return 1;
            }
            c_.disks[c_.current].label = text;
            c_.disks[c_.current].hasLabel = true;
            return 0;
        }
    }
    return Platform::SetVolumeLabel(drive, label);
}

uint32_t SimPlatform::DriveKind(const char* drive) {
    std::string resolved;
    // Paths in the drive folder are removable even while no disk is in.
    if (ResolveArgument(drive, &resolved) && InDrive(resolved)) return kDriveRemovable;
    return Platform::DriveKind(drive);
}

uint32_t SimPlatform::FileSystemName(const char* destination, char* out) {
    std::string resolved;
    if (ResolveArgument(destination, &resolved)) {
        // Any path under a folder given to SetFat reports FAT.
        for (const std::string& folder : c_.fat) {
            if (posix::IsUnder(resolved.c_str(), folder.c_str())) {
                std::strcpy(out, "FAT");
                return 0;
            }
        }
    }
    return Platform::FileSystemName(destination, out);
}

int SimPlatform::ReadKey() {
    if (!c_.scripted) return Platform::ReadKey();
    // A negative entry is a disk change, not a key: -1 takes the disk out, -3 inserts disk 2, and
    // reading then goes on. A failed insert is not reported. Once the script is used up, every
    // call answers 3.
    while (c_.nextKey < c_.keys.size()) {
        int key = c_.keys[c_.nextKey++];
        if (key >= 0) return key;
        InsertDisk(-1 - key);  // the user changes the disk before the key
    }
    return 3;  // the script is used up: end of input
}

uint32_t SimPlatform::DrainKeyboard() {
    // Scripted keys are never dropped.
    if (c_.scripted) return 0;
    return Platform::DrainKeyboard();
}

uint32_t SimPlatform::OwnPath(char* buffer, uint32_t size) {
    const std::string& own = c_.ownPath;
    if (own.empty()) return Platform::OwnPath(buffer, size);
    // The buffer must hold the path and its terminating zero; a smaller buffer gets 1.
    if (size == 0 || own.size() >= size) return 1;
    std::memcpy(buffer, own.c_str(), own.size() + 1);
    return 0;
}

uint32_t SimPlatform::IsOwnFile(uint32_t handle) {
    const std::string& own = c_.ownPath;
    if (own.empty()) return Platform::IsOwnFile(handle);
    // Compares the device and inode of the open handle with those of the file at the set path, so
    // any link to that file counts as own.
    struct stat open, file;
    return fstat(int(handle), &open) == 0 && stat(own.c_str(), &file) == 0 &&
                   open.st_dev == file.st_dev && open.st_ino == file.st_ino
               ? 1
               : 0;
}

uint32_t SimPlatform::DecodeThreads() { return 1; }

void SimPlatform::BeforeExit(int code) {
    // With no trap set it returns at once and nothing happens.
    if (void (*trap)(int) = c_.exitTrap) trap(code);  // does not return
}
