// The simulated platform for tests: the real Linux layer with a removable
// drive whose disks can be swapped, volume labels, FAT folders, a full disk on
// demand and scripted keys put on top (see sim.h for the model and the set-up
// file of vorsfx_sim).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_impl.h"
#include "platform/sim.h"

namespace {

// Disk numbers run from 1 to kMaxDisk; 0 means no disk in the drive. Arrays hold kMaxDisk + 1
// entries so that a disk number is its own index.
constexpr int kMaxDisk = 99;

// A swappable disk is a folder (home) that is renamed into the drive folder while inserted. Only
// SimAddDisk sets defined; hasLabel tells a disk with no label from one with an empty label.
struct Disk {
    bool defined = false;
    std::string home;
    bool hasLabel = false;
    std::string label;
};

// A fixed folder that reports a volume label; folders may nest, and the innermost one that holds a
// path wins.
struct LabelledFolder {
    std::string folder;
    std::string label;
};

// current is 0 while the drive is empty. quota -1 means no limit, and written counts the bytes
// OsWrite passed to handles from 3 up. nextKey indexes keys. atExitDone outlives SimReset so the
// exit handler is registered once.
struct SimState {
    std::string drive;  // empty: no removable drive
    Disk disks[kMaxDisk + 1];
    int current = 0;
    std::vector<std::string> fat;
    std::vector<LabelledFolder> labels;
    int64_t quota = -1;
    uint64_t written = 0;
    bool scripted = false;
    std::vector<int> keys;
    size_t nextKey = 0;
    bool atExitDone = false;
    void (*exitTrap)(int) = nullptr;
    bool quietStdio = false;
    std::string ownPath;  // empty: the real program's
    std::string jail;     // empty: writes go anywhere
};

// A function-local static is built on first use, so the state is ready even when a global
// constructor, such as gLoadFromEnvironment, calls in before main.
SimState& State() {
    static SimState state;
    return state;
}

// On failure *out is left as it was.
bool Resolve(const char* path, std::string* out) {
    char resolved[PATH_MAX];
    if (!posix::ResolvePath(path, resolved, sizeof resolved)) return false;
    *out = resolved;
    return true;
}

// The resolved form of a path given to an Os… operation; false for drive
// letters and paths that cannot be resolved (the real layer then decides).
bool ResolveArgument(const char* path, std::string* out) {
    if (path != nullptr && posix::IsDriveLetterText(path)) return false;
    return Resolve(path, out);
}

bool InDrive(const std::string& resolved) {
    SimState& s = State();
    // With no drive set, no path is in the drive.
    return !s.drive.empty() && posix::IsUnder(resolved.c_str(), s.drive.c_str());
}

// The labelled fixed folder holding a path (the innermost one), or null.
LabelledFolder* LabelledFolderOf(const std::string& resolved) {
    // Innermost means the longest matching folder string: with labels on /m and /m/a, the path
    // /m/a/x matches both, and /m/a wins (4 characters against 2).
    LabelledFolder* best = nullptr;
    for (LabelledFolder& f : State().labels)
        if (posix::IsUnder(resolved.c_str(), f.folder.c_str()) &&
            (best == nullptr || f.folder.size() > best->folder.size()))
            best = &f;
    return best;
}

void CopyLabel(const std::string& label, char* buffer, uint32_t size) {
    // Truncates to size - 1 characters plus the terminator, so size must be at least 1. For the
    // label "BACKUP" with size 4, the buffer gets "BAC".
    size_t n = label.size() < size - 1 ? label.size() : size - 1;
    std::memcpy(buffer, label.data(), n);
    buffer[n] = '\0';
}

// Registered with atexit by SimSetDrive, so the inserted disk's folder goes back home when the
// process ends normally.
void PutDiskBackAtExit() { SimInsertDisk(0); }

// ---- Set-up file ---------------------------------------------------------------

// Splits off the next field; rest points behind it (spaces skipped).
std::string NextField(const char*& rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    const char* start = rest;
    while (*rest && *rest != ' ' && *rest != '\t') ++rest;
    std::string field(start, size_t(rest - start));
    while (*rest == ' ' || *rest == '\t') ++rest;
    return field;
}

bool ParseNumber(const std::string& text, long long limit, long long* value) {
    // At most 18 digits keeps v * 10 + 9 inside long long (below 10^18). Signs and other
    // characters fail.
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return false;
    *value = v;
    return true;
}

bool ParseKey(const std::string& token, std::vector<int>* keys) {
    long long v;
    // Numbers are tried first, so a lone digit such as "7" is key code 7, not the character '7'.
    if (ParseNumber(token, 255, &v)) {
        keys->push_back(int(v));
    } else if (token.compare(0, 5, "disk=") == 0) {
        if (!ParseNumber(token.substr(5), kMaxDisk, &v)) return false;
        // The disk change is stored among the keys; OsReadKey turns any negative entry back into a
        // change to disk -1 - key.
        keys->push_back(SimKeyInsertDisk(int(v)));
    } else if (token == "esc") {
        keys->push_back(27);
    } else if (token == "enter") {
        keys->push_back(13);
    } else if (token == "space") {
        keys->push_back(32);
    } else if (token == "ctrl-c") {
        keys->push_back(3);
    } else if (token.size() == 1) {
        keys->push_back(static_cast<unsigned char>(token[0]));
    } else {
        return false;
    }
    return true;
}

bool ApplyLine(const char* line) {
    const char* rest = line;
    std::string word = NextField(rest);
    // Blank lines and lines starting with # are accepted and change nothing.
    if (word.empty() || word[0] == '#') return true;
    long long n;
    if (word == "drive") {
        std::string path = NextField(rest);
        // *rest == '\0' rejects any field after the path.
        return !path.empty() && *rest == '\0' && SimSetDrive(path.c_str()) == 0;
    }
    if (word == "disk") {
        std::string number = NextField(rest);
        std::string home = NextField(rest);
        if (!ParseNumber(number, kMaxDisk, &n) || home.empty()) return false;
        // Everything after the home folder, inner spaces kept, is the label: "disk 2 /d/two MY
        // DISK" gives the label "MY DISK". With nothing there, the disk has no label.
        return SimAddDisk(int(n), home.c_str(), *rest ? rest : nullptr) == 0;
    }
    if (word == "insert") {
        std::string number = NextField(rest);
        return ParseNumber(number, kMaxDisk, &n) && *rest == '\0' && SimInsertDisk(int(n)) == 0;
    }
    if (word == "fat") {
        std::string path = NextField(rest);
        return !path.empty() && *rest == '\0' && SimSetFat(path.c_str()) == 0;
    }
    if (word == "label") {
        std::string path = NextField(rest);
        // A label line needs text after the folder; that whole rest, spaces included, becomes the
        // label.
        return !path.empty() && *rest != '\0' && SimSetLabel(path.c_str(), rest) == 0;
    }
    if (word == "quota") {
        std::string bytes = NextField(rest);
        // A quota replaces any earlier one and restarts the byte count.
        if (!ParseNumber(bytes, INT64_MAX / 10, &n) || *rest != '\0') return false;
        SimSetWriteQuota(n);
        return true;
    }
    if (word == "keys") {
        SimState& s = State();
        // Even a "keys" line with no tokens switches to scripted input, and then OsReadKey returns
        // 3 at once. Further "keys" lines append, since the list is not cleared.
        s.scripted = true;
        while (*rest) {
            if (!ParseKey(NextField(rest), &s.keys)) return false;
        }
        return true;
    }
    return false;
}

// vorsfx_sim reads its set-up before main runs.
struct LoadFromEnvironment {
    // Runs during static initialization, so a bad set-up ends the process before main starts.
    LoadFromEnvironment() {
        const char* path = std::getenv("VORSFX_SIM");
        if (path == nullptr || *path == '\0') return;
        uint32_t bad = SimLoadConfig(path);
        if (bad == 0) return;
        char note[600];
        // 0xFFFFFFFF marks a file that could not be opened; any other nonzero value is the first
        // bad line's number.
        int n = bad == 0xFFFFFFFF
                    ? std::snprintf(note, sizeof note, "vorsfx_sim: cannot read %s\n", path)
                    : std::snprintf(note, sizeof note, "vorsfx_sim: %s:%u: bad line\n", path,
                                    unsigned(bad));
        // snprintf returns the untruncated length, so the write is capped to the buffer; the write
        // result is ignored.
        if (n > 0 && write(2, note, size_t(n) < sizeof note ? size_t(n) : sizeof note - 1) < 0) {
        }
        // _exit skips atexit handlers, so PutDiskBackAtExit does not run here.
        _exit(125);
    }
};
LoadFromEnvironment gLoadFromEnvironment;

}  // namespace

// ---- Controls ------------------------------------------------------------------

uint32_t SimLoadConfig(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return 0xFFFFFFFF;
    char line[1024];
    uint32_t number = 0;
    uint32_t bad = 0;
    // Stops at the first bad line, but the lines before it stay applied.
    while (bad == 0 && std::fgets(line, sizeof line, f) != nullptr) {
        ++number;
        size_t n = std::strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n') {  // longer than any sane line
            bad = number;
            break;
        }
        // Trailing CR, LF, spaces and tabs go, so "insert 2 \r\n" ends right after the number and
        // the *rest == '\0' checks in ApplyLine pass.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' ||
                         line[n - 1] == '\t'))
            line[--n] = '\0';
        if (!ApplyLine(line)) bad = number;
    }
    std::fclose(f);
    return bad;
}

void SimReset() {
    // The disk goes home first, while the drive and home folders are still known; then everything
    // but atExitDone is cleared, so atexit is not registered twice.
    SimInsertDisk(0);
    SimState& s = State();
    bool atExitDone = s.atExitDone;
    s = SimState();
    s.atExitDone = atExitDone;
}

uint32_t SimSetDrive(const char* folder) {
    SimState& s = State();
    // The drive cannot move while a disk is in, because the inserted disk's folder is the drive
    // folder.
    if (s.current != 0 || folder == nullptr) return 1;
    std::string resolved;
    if (!Resolve(folder, &resolved)) return 1;
    struct stat st;
    // A missing folder is created first, then the path must turn out to be a directory.
    if (stat(resolved.c_str(), &st) != 0 && mkdir(resolved.c_str(), 0777) != 0) return 1;
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
    s.drive = resolved;
    if (!s.atExitDone) {
        std::atexit(PutDiskBackAtExit);
        s.atExitDone = true;
    }
    return 0;
}

uint32_t SimAddDisk(int number, const char* home, const char* label) {
    SimState& s = State();
    // The inserted disk cannot be redefined, since its home folder is the drive folder while it is
    // in.
    if (number < 1 || number > kMaxDisk || home == nullptr || number == s.current) return 1;
    Disk d;
    struct stat st;
    if (!Resolve(home, &d.home) || stat(d.home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 1;
    d.defined = true;
    d.hasLabel = label != nullptr;
    if (label != nullptr) d.label = label;
    s.disks[number] = d;
    return 0;
}

uint32_t SimInsertDisk(int number) {
    SimState& s = State();
    // Disk 0 means taking the disk out and leaving the drive empty.
    if (number < 0 || number > kMaxDisk || (number != 0 && !s.disks[number].defined)) return 1;
    if (number == s.current) return 0;
    if (s.current != 0) {  // take the disk out: the drive folder goes home
        // Taking a disk out renames the drive folder back to the disk's home, then makes a new
        // empty drive folder. The mkdir result is not checked.
        if (rename(s.drive.c_str(), s.disks[s.current].home.c_str()) != 0) return 1;
        s.current = 0;
        mkdir(s.drive.c_str(), 0777);
    }
    if (number != 0) {  // the disk's home becomes the (empty) drive folder
        // rename may replace the empty drive folder. Going from disk 1 to disk 2: drive becomes
        // home1, a new drive is made, then home2 becomes drive and current is 2. If this rename
        // fails, current stays 0.
        if (rename(s.disks[number].home.c_str(), s.drive.c_str()) != 0) return 1;
        s.current = number;
    }
    return 0;
}

int SimCurrentDisk() { return State().current; }

const char* SimDiskLabel(int number) {
    // Numbers out of range, and disks with no label, both give an empty string.
    if (number < 1 || number > kMaxDisk) return "";
    return State().disks[number].label.c_str();
}

uint32_t SimSetFat(const char* folder) {
    std::string resolved;
    if (folder == nullptr || !Resolve(folder, &resolved)) return 1;
    State().fat.push_back(resolved);
    return 0;
}

uint32_t SimSetLabel(const char* folder, const char* label) {
    std::string resolved;
    if (folder == nullptr || label == nullptr || !Resolve(folder, &resolved)) return 1;
    State().labels.push_back(LabelledFolder{resolved, label});
    return 0;
}

void SimSetWriteQuota(int64_t bytes) {
    State().quota = bytes;
    State().written = 0;
}

uint64_t SimBytesWritten() { return State().written; }

void SimSetKeys(const int* keys, uint32_t count) {
    SimState& s = State();
    s.scripted = true;
    // A null list gives an empty script that is still scripted, so reads return 3.
    s.keys.assign(keys, keys + (keys != nullptr ? count : 0));
    s.nextKey = 0;
}

uint32_t SimKeysLeft() {
    SimState& s = State();
    // Counts the scripted entries not yet read, disk changes included.
    return uint32_t(s.keys.size() - s.nextKey);
}

void SimSetExitTrap(void (*trap)(int code)) { State().exitTrap = trap; }

void SimSetQuietStdio(bool on) { State().quietStdio = on; }

namespace {

// Sets a control to the resolved path (null: clears it).
uint32_t SetResolved(std::string* control, const char* path) {
    std::string resolved;
    // A null path stores an empty string, which turns the control off.
    if (path != nullptr && !Resolve(path, &resolved)) return 1;
    *control = resolved;
    return 0;
}

// With a jail set, an operation that would create or change what path names
// (links followed) outside the jail ends the process at once. Making the
// jail itself or a folder above it (the user's target and the way to it) is
// allowed.
void GuardWrite(const char* path, bool makingFolder = false) {
    const SimState& s = State();
    if (s.jail.empty()) return;
    char resolved[PATH_MAX];
    if (path == nullptr || path[0] == '\0') return;  // the layer refuses it anyway
    bool resolves = posix::ResolvePath(path, resolved, sizeof resolved);
    // Creating an ancestor of the jail is allowed: with the jail /t/out, making /t passes because
    // /t/out is under /t.
    if (resolves && makingFolder && posix::IsUnder(s.jail.c_str(), resolved)) return;
    // Paths that cannot be resolved are treated as outside the jail.
    if (!resolves || !posix::IsUnder(resolved, s.jail.c_str())) {
        std::fprintf(stderr, "vorsfx_sim: write outside %s: %s\n", s.jail.c_str(), path);
        std::abort();
    }
}

// The same guard for an object reached through an open handle (a file being
// written, a directory of the target), with name below it when given: the
// handle's path is what the system says it is now.
void GuardHandle(uint32_t handle, const char* name = nullptr) {
    // Handle 0 is a failed open or create, so there is nothing to check.
    if (State().jail.empty() || handle == 0) return;
    char link[64];
    // The /proc link of the descriptor names where the open object is now.
    std::snprintf(link, sizeof link, "/proc/self/fd/%u", handle);
    char path[PATH_MAX];
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;  // not a handle of this process: the layer refuses it
    path[n] = '\0';
    std::string full = path;
    if (name != nullptr) full = full + "/" + name;
    GuardWrite(full.c_str());
}

}  // namespace

uint32_t SimSetOwnPath(const char* path) { return SetResolved(&State().ownPath, path); }

uint32_t SimSetWriteJail(const char* folder) { return SetResolved(&State().jail, folder); }

// ---- Simulated operations ------------------------------------------------------

uint32_t OsOpen(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                uint32_t attributes) {
    // Opens count as writes unless they ask for read access only with no bit of 0xF0 set in
    // action.
    if (access != kAccessRead || (action & 0xF0) != 0) GuardWrite(name);
    uint32_t handle = posix::Open(name, access, sharing, action, attributes);
    std::string resolved;
    // A failed open under the drive while no disk is in reports not-ready in place of the real
    // error.
    if (handle == 0 && State().current == 0 && ResolveArgument(name, &resolved) &&
        InDrive(resolved))
        posix::RecordError(posix::kErrNotReady);
    return handle;
}

uint32_t OsOpenToRead(const char* path) {
    uint32_t handle = posix::OpenToRead(path);
    std::string resolved;
    if (handle == 0 && State().current == 0 && ResolveArgument(path, &resolved) &&
        InDrive(resolved))
        posix::RecordError(posix::kErrNotReady);
    return handle;
}

uint32_t OsWrite(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) {
    SimState& s = State();
    // Handles 0 to 2 skip the quota. With quietStdio, output to handles 1 and 2 is dropped but
    // reported as fully written.
    if (handle < 3) {
        if (s.quietStdio && handle != 0) {
            *actual = count;
            return 0;
        }
        return posix::Write(handle, buffer, count, actual);
    }
    uint32_t allowed = count;
    if (s.quota >= 0) {
        // With quota 100, 90 bytes written and count 50, room is 10 and only 10 bytes go out. Once
        // the quota is reached, writes get 0 bytes, which looks like a full disk.
        uint64_t room = uint64_t(s.quota) > s.written ? uint64_t(s.quota) - s.written : 0;
        if (room < allowed) allowed = uint32_t(room);
    }
    uint32_t result = posix::Write(handle, buffer, allowed, actual);
    // Counts the bytes really written, not the bytes asked for.
    s.written += *actual;
    return result;
}

uint32_t OsFindFirst(const char* path, FindData* out) {
    uint32_t handle = posix::FindFirst(path, out);
    std::string resolved;
    if (handle == 0 && State().current == 0 && ResolveArgument(path, &resolved) &&
        InDrive(resolved))
        posix::RecordError(posix::kErrNotReady);
    return handle;
}

uint32_t OsQueryVolumeLabel(const char* drive, char* buffer, uint32_t size) {
    std::string resolved;
    // A zero-sized buffer cannot hold even the terminator.
    if (size == 0) return 1;
    if (ResolveArgument(drive, &resolved)) {
        SimState& s = State();
        if (InDrive(resolved)) {
            // The buffer is emptied first, so the failure returns below leave an empty string.
            buffer[0] = '\0';
            if (s.current == 0) {
                posix::RecordError(posix::kErrNotReady);
                return 1;
            }
            const Disk& d = s.disks[s.current];
            // An unlabelled disk fails with an empty buffer and no not-ready error.
            if (!d.hasLabel) return 1;
            CopyLabel(d.label, buffer, size);
            return 0;
        }
        // Labelled folders apply only to paths outside the drive.
        if (LabelledFolder* f = LabelledFolderOf(resolved)) {
            CopyLabel(f->label, buffer, size);
            return 0;
        }
    }
    return posix::QueryVolumeLabel(drive, buffer, size);
}

uint32_t OsSetVolumeLabel(const char* drive, char* label) {
    // A null drive is checked as the current folder.
    GuardWrite(drive != nullptr ? drive : ".");
    std::string resolved;
    if (ResolveArgument(drive, &resolved)) {
        SimState& s = State();
        bool inDrive = InDrive(resolved);
        // The drive takes precedence over any labelled folder around it.
        LabelledFolder* f = inDrive ? nullptr : LabelledFolderOf(resolved);
        if (inDrive || f != nullptr) {
            // The first dot in the caller's buffer becomes a space, then the text is cut to 11
            // characters: "ABCDEFGH.IJK" becomes "ABCDEFGH IJ".
            char* dot = std::strchr(label, '.');
            if (dot != nullptr) *dot = ' ';
            std::string text(label, std::strlen(label) > 11 ? 11 : std::strlen(label));
            if (f != nullptr) {
                f->label = text;
                return 0;
            }
            if (s.current == 0) {
                posix::RecordError(posix::kErrNotReady);
                return 1;
            }
            s.disks[s.current].label = text;
            s.disks[s.current].hasLabel = true;
            return 0;
        }
    }
    return posix::SetVolumeLabel(drive, label);
}

uint32_t OsDriveKind(const char* drive) {
    std::string resolved;
    if (ResolveArgument(drive, &resolved) && InDrive(resolved)) return kDriveRemovable;
    return posix::DriveKind(drive);
}

uint32_t OsFileSystemName(const char* destination, char* out) {
    std::string resolved;
    if (ResolveArgument(destination, &resolved)) {
        // The first listed FAT folder that holds the path decides; out receives four bytes.
        for (const std::string& folder : State().fat) {
            if (posix::IsUnder(resolved.c_str(), folder.c_str())) {
                std::strcpy(out, "FAT");
                return 0;
            }
        }
    }
    return posix::FileSystemName(destination, out);
}

int OsReadKey() {
    SimState& s = State();
    if (!s.scripted) return posix::ReadKey();
    while (s.nextKey < s.keys.size()) {
        int key = s.keys[s.nextKey++];
        // A negative entry is a disk change: -1 takes the disk out and -3 inserts disk 2. The loop
        // then goes on to the next entry, so a change is never returned as a key.
        if (key >= 0) return key;
        SimInsertDisk(-1 - key);  // the user changes the disk before the key
    }
    // 3 is the code "ctrl-c" parses to.
    return 3;  // the script is used up: end of input
}

uint32_t OsDrainKeyboard() {
    // Under a script there is no real keyboard input to drain.
    if (State().scripted) return 0;
    return posix::DrainKeyboard();
}

// ---- Everything else is the real layer -----------------------------------------

uint32_t OsRead(uint32_t handle, void* buffer, uint32_t count, uint32_t* actual) {
    return posix::Read(handle, buffer, count, actual);
}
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
    GuardWrite(path);
    return posix::SetAttributes(path, attributes);
}
uint32_t OsFindNext(uint32_t findHandle, FindData* out) {
    return posix::FindNext(findHandle, out);
}
uint32_t OsFindEnd(uint32_t findHandle) { return posix::FindEnd(findHandle); }
int32_t OsLastError() { return posix::LastError(); }
uint32_t OsCreateDir(const char* path) {
    GuardWrite(path, true);
    return posix::CreateDir(path);
}
uint32_t OsDelete(const char* path) {
    GuardWrite(path);
    return posix::Delete(path);
}
uint32_t OsSetEaList(const char* path, const uint8_t* list, uint32_t size) {
    GuardWrite(path);
    return posix::SetEaList(path, list, size);
}
uint32_t OsOpenDirectory(const char* path) { return posix::OpenDirectory(path); }
uint32_t OsQueryBeneath(uint32_t dir, const char* name, FindData* out) {
    return posix::QueryBeneath(dir, name, out);
}
uint32_t OsCreateDirBeneath(uint32_t dir, const char* name) {
    // The guard runs after the create, on the directory handle plus name, so it checks where the
    // new folder really is.
    const uint32_t result = posix::CreateDirBeneath(dir, name);
    GuardHandle(dir, name);
    return result;
}
uint32_t OsOpenDirBeneath(uint32_t dir, const char* name) {
    return posix::OpenDirBeneath(dir, name);
}
// The output operations resolve names beneath the target themselves; the
// guard checks where their result really is.
uint32_t OsCreateOutput(uint32_t dir, const char* name, uint32_t how) {
    const uint32_t handle = posix::CreateOutput(dir, name, how);
    // Checks where the created output really is; a zero handle is skipped.
    GuardHandle(handle);
    return handle;
}
uint32_t OsCommitOutput(uint32_t handle) {
    // Checked before committing, in case the file's path changed since it was created.
    GuardHandle(handle);
    return posix::CommitOutput(handle);
}
uint32_t OsDiscardOutput(uint32_t handle) { return posix::DiscardOutput(handle); }
uint32_t OsSetHandleAttributes(uint32_t handle, uint32_t attributes) {
    GuardHandle(handle);
    return posix::SetHandleAttributes(handle, attributes);
}
uint32_t OsSetHandleEaList(uint32_t handle, const uint8_t* list, uint32_t size) {
    GuardHandle(handle);
    return posix::SetHandleEaList(handle, list, size);
}
uint32_t OsStdHandle(uint32_t kind) { return posix::StdHandle(kind); }
uint32_t OsIsTerminal(uint32_t handle) { return posix::IsTerminal(handle); }
uint32_t OsConsoleSize(uint32_t* columns, uint32_t* lines) {
    return posix::ConsoleSize(columns, lines);
}
uint32_t OsInstallBreakHandler(void (*handler)(int)) {
    return posix::InstallBreakHandler(handler);
}
uint32_t OsNamesCaseSensitive() { return posix::NamesCaseSensitive(); }
char* OsUpperCase(char* text) { return posix::UpperCase(text); }
const char* OsFindDriveColon(const char* text, int which) {
    return posix::FindDriveColon(text, which);
}
void OsRestoreTerminal() { posix::RestoreTerminal(); }
uint32_t OsOwnPath(char* buffer, uint32_t size) {
    const std::string& own = State().ownPath;
    if (own.empty()) return posix::OwnPath(buffer, size);
    // The path and its terminator must fit: with size 10, a 10-character path fails.
    if (size == 0 || own.size() >= size) return 1;
    std::memcpy(buffer, own.c_str(), own.size() + 1);
    return 0;
}
uint32_t OsIsOwnFile(uint32_t handle) {
    const std::string& own = State().ownPath;
    if (own.empty()) return posix::IsOwnFile(handle);
    // Same file means same device and inode, not the same path text.
    struct stat open, file;
    return fstat(int(handle), &open) == 0 && stat(own.c_str(), &file) == 0 &&
                   open.st_dev == file.st_dev && open.st_ino == file.st_ino
               ? 1
               : 0;
}
void OsSetArgv0(const char* argv0) { posix::SetArgv0(argv0); }
void OsToday(int* year, int* month, int* day) { posix::Today(year, month, day); }
void OsLocaleDateFormat(int* dateFormat, int* country) {
    posix::LocaleDateFormat(dateFormat, country);
}
void OsExit(int code) {
    // If the trap does return, posix::Exit still runs.
    if (void (*trap)(int) = State().exitTrap) trap(code);  // does not return
    posix::Exit(code);
}
