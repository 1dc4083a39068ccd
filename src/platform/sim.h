// platform/sim.h: the simulated platform (tests only; never in the shipped
// program).
//
// The simulated platform is the real Linux layer with a few things this
// machine cannot give put on top; it overrides only the operations these
// touch:
// - a removable drive: a folder that stands for the drive. Disks are folders
//   of their own ("homes"); inserting disk n renames its home folder to the
//   drive folder, and taking it out renames it back. Everything in the drive
//   folder is therefore the inserted disk's content, seen through the real
//   file operations. Homes and the drive folder must be on one file system.
//   DriveKind answers kDriveRemovable for paths in the drive folder. With no
//   disk inserted the drive folder is empty, and a failed Open, OpenToRead
//   or FindFirst there leaves the "not ready" code 1 for LastError.
// - volume labels: per disk for the drive, and per folder for fixed folders.
//   QueryVolumeLabel / SetVolumeLabel on a path in such a folder read and
//   change the simulated label (no label: the query fails, as on a volume
//   whose label cannot be read).
// - FAT folders: FileSystemName answers "FAT" for a path in one.
// - a full disk: with a write quota, writes to files (handles from Open,
//   not standard output or error) beyond that many bytes in total come back
//   short (success with a smaller count).
// - scripted keys: ReadKey takes its keys from the script; an entry
//   SimKeyInsertDisk(n) inserts disk n and goes on with the next entry (the
//   user changes the disk, then presses a key). When the script is used up
//   ReadKey answers 3 (end of input). DrainKeyboard does nothing while a
//   script is set. Without a script keys come from standard input as usual.
// - one thread: DecodeThreads answers 1, so an exit trap never leaves
//   worker threads behind.
// - for harnesses: an exit trap, quiet standard output and error, a program
//   file of their own, and a write jail (see the controls).
// Paths in the controls are resolved when given (relative to the current
// directory). Nothing else differs from the real layer.
//
// The test-only program vorsfx_sim reads its set-up at start from the text
// file named by the environment variable VORSFX_SIM. One directive a line;
// blank lines and lines starting with '#' are ignored; fields are separated
// by spaces or tabs, so paths cannot hold spaces; LABEL is the rest of the
// line (it may hold spaces).
//   drive PATH           the folder that stands for the removable drive
//   disk N HOME [LABEL]  disk N (1..99) lives in HOME while it is not in the
//                        drive; LABEL is its volume label (none when absent)
//   insert N             put disk N in the drive (0: take the disk out)
//   fat PATH             PATH and everything in it is on a FAT volume
//   label PATH LABEL     the volume label of the fixed folder PATH
//   quota BYTES          file writes beyond BYTES in total come back short
//   keys TOKEN...        append to the key script: a decimal number is that
//                        key code, "disk=N" inserts disk N, "esc" 27,
//                        "enter" 13, "space" 32, "ctrl-c" 3, and any other
//                        one-character token is that character's code
// "drive" comes before "disk" and "insert". A bad file makes vorsfx_sim end at
// once with exit code 125 and a note on standard error naming the line. When
// the process ends, the inserted disk goes back to its home, so the folders
// are as they were set up and the next run can use the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// A script entry that inserts disk n (0: takes the disk out) instead of
// answering a key. Keys are 0..255; these entries are negative.
constexpr int SimKeyInsertDisk(int n) { return -1 - n; }

class SimPlatform : public Platform {
public:
    static constexpr int kMaxDisk = 99;

    // ---- Controls ------------------------------------------------------------

    // Reads a set-up file in the format above and applies it. Answers 0, the
    // number of the first bad line, or 0xFFFFFFFF when the file cannot be read.
    uint32_t LoadConfig(const char* path);
    // Applies the set-up file named by VORSFX_SIM, when it is set; a bad one
    // ends the process at once with exit code 125 and a note.
    void LoadConfigFromEnvironment();
    // Takes the inserted disk out (back to its home) and forgets every
    // control: the layer behaves as the real one again.
    void Reset();

    // The folder that stands for the removable drive (made when absent; it
    // must be empty). Answers 0 or 1.
    uint32_t SetDrive(const char* folder);
    // Declares disk number (1..99) with its home folder (must exist) and label
    // (null: no label). Answers 0 or 1.
    uint32_t AddDisk(int number, const char* home, const char* label);
    // Puts disk number in the drive (0: takes the disk out). Answers 0 or 1.
    uint32_t InsertDisk(int number);
    // The disk in the drive, 0 when none.
    int CurrentDisk() const;
    // The label of disk number ("" when it has none).
    const char* DiskLabel(int number) const;

    // Makes FileSystemName answer "FAT" for folder and everything in it.
    uint32_t SetFat(const char* folder);
    // Gives a fixed folder (and everything in it) a volume label.
    uint32_t SetLabel(const char* folder, const char* label);

    // File writes beyond bytes in total come back short; a negative value
    // lifts the quota. Setting it restarts the count.
    void SetWriteQuota(int64_t bytes);
    // Bytes written to files since the quota was last set.
    uint64_t BytesWritten() const;

    // Replaces the key script (count 0 with a null keys sets an empty script,
    // which answers 3 at once).
    void SetKeys(const int* keys, uint32_t count);
    // Entries of the script not used yet.
    uint32_t KeysLeft() const;

    // For harnesses that run the program's code many times in one process:
    // with a trap set, Exit calls trap(code) instead of ending the process.
    // The trap must not return (it jumps back into the harness); the frames it
    // leaves are abandoned, so the harness frees what its objects still hold.
    // Null: off.
    void SetExitTrap(void (*trap)(int code));
    // On: what is written to standard output and error is dropped (reported
    // as written in full).
    void SetQuietStdio(bool on);
    // The running program's own file as OwnPath and IsOwnFile know it (null:
    // the real one), for harnesses that run the program on a file of their
    // own.
    uint32_t SetOwnPath(const char* path);
    // A folder outside which nothing may be created or changed: an operation
    // that would (opening for writing or creating, making or deleting, setting
    // attributes, extended attributes or a label, links followed) ends the
    // process at once with a note on standard error. Making the folder itself
    // or one above it is allowed. Null: off.
    uint32_t SetWriteJail(const char* folder);

    // ---- Simulated operations ------------------------------------------------

    uint32_t Open(const char* name, uint32_t access, uint32_t sharing, uint32_t action,
                  uint32_t attributes) override;
    uint32_t OpenToRead(const char* path) override;
    uint32_t Write(uint32_t handle, const void* buffer, uint32_t count, uint32_t* actual) override;
    uint32_t Delete(const char* path) override;
    uint32_t FindFirst(const char* path, FindData* out) override;
    uint32_t CreateDir(const char* path) override;
    uint32_t SetAttributes(const char* path, uint32_t attributes) override;
    uint32_t SetHandleAttributes(uint32_t handle, uint32_t attributes) override;
    uint32_t SetEa(const char* path, const char* name, const uint8_t* value,
                   uint32_t size) override;
    uint32_t SetHandleEa(uint32_t handle, const char* name, const uint8_t* value,
                         uint32_t size) override;
    uint32_t CreateDirBeneath(uint32_t dir, const char* name) override;
    uint32_t CreateOutput(uint32_t dir, const char* name, uint32_t how) override;
    uint32_t CommitOutput(uint32_t handle) override;
    uint32_t CreateLinkBeneath(uint32_t dir, const char* name, const char* target,
                               uint32_t how) override;
    uint32_t SetLinkTimeBeneath(uint32_t dir, const char* name, uint32_t written) override;
    uint32_t QueryVolumeLabel(const char* drive, char* buffer, uint32_t size) override;
    uint32_t SetVolumeLabel(const char* drive, char* label) override;
    uint32_t DriveKind(const char* drive) override;
    uint32_t FileSystemName(const char* destination, char* out) override;
    int ReadKey() override;
    uint32_t DrainKeyboard() override;
    uint32_t OwnPath(char* buffer, uint32_t size) override;
    uint32_t IsOwnFile(uint32_t handle) override;
    uint32_t DecodeThreads() override;

protected:
    void BeforeExit(int code) override;

private:
    struct Disk {
        bool defined = false;
        std::string home;
        bool hasLabel = false;
        std::string label;
    };
    struct LabelledFolder {
        std::string folder;
        std::string label;
    };
    // Everything the controls set; Reset puts it back as it was at the start.
    struct Controls {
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
        void (*exitTrap)(int) = nullptr;
        bool quietStdio = false;
        std::string ownPath;  // empty: the real program's
        std::string jail;     // empty: writes go anywhere
    };

    bool ApplyConfigLine(const char* line);
    bool InDrive(const std::string& resolved) const;
    LabelledFolder* LabelledFolderOf(const std::string& resolved);
    // A failed lookup of path in the drive while no disk is in it is "not
    // ready".
    void NotReadyWhenEmpty(const char* path);
    // With a jail set, an operation that would create or change what path
    // names (links followed) outside the jail ends the process at once.
    void GuardWrite(const char* path, bool makingFolder = false) const;
    // The same for an object reached through an open handle, with name below
    // it when given.
    void GuardHandle(uint32_t handle, const char* name = nullptr) const;

    Controls c_;
    bool diskBackAtExit_ = false;  // the exit-time clean-up is registered
};

// The simulated platform of this process, put in place of the real one
// (UsePlatform) when it is first asked for. Test programs that run on it,
// vorsfx_sim and the fuzz harnesses ask for it before anything else.
SimPlatform& Sim();
