// platform/sim.h: controls of the simulated platform (tests only).
//
// The simulated platform is the real Linux layer with a few things this
// machine cannot give put on top:
// - a removable drive: a folder that stands for the drive. Disks are folders
//   of their own ("homes"); inserting disk n renames its home folder to the
//   drive folder, and taking it out renames it back. Everything in the drive
//   folder is therefore the inserted disk's content, seen through the real
//   file operations. Homes and the drive folder must be on one file system.
//   OsDriveKind answers kDriveRemovable for paths in the drive folder.
//   With no disk inserted the drive folder is empty, and a failed OsOpen or
//   OsFindFirst there leaves the "not ready" code 1 for OsLastError.
// - volume labels: per disk for the drive, and per folder for fixed folders.
//   OsQueryVolumeLabel / OsSetVolumeLabel on a path in such a folder read and
//   change the simulated label (no label: the query fails, as on a volume
//   whose label cannot be read).
// - FAT folders: OsFileSystemName answers "FAT" for a path in one.
// - a full disk: with a write quota, writes to files (handles from OsOpen,
//   not standard output or error) beyond that many bytes in total come back
//   short (success with a smaller count).
// - scripted keys: OsReadKey takes its keys from the script; an entry
//   SimKeyInsertDisk(n) inserts disk n and goes on with the next entry (the
//   user changes the disk, then presses a key). When the script is used up
//   OsReadKey answers 3 (end of input). OsDrainKeyboard does nothing while a
//   script is set. Without a script keys come from standard input as usual.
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

// Reads a set-up file in the format above and applies it. Answers 0, the
// number of the first bad line, or 0xFFFFFFFF when the file cannot be read.
uint32_t SimLoadConfig(const char* path);
// Takes the inserted disk out (back to its home) and forgets every control:
// the layer behaves as the real one again.
void SimReset();

// The folder that stands for the removable drive (made when absent; it must
// be empty). Answers 0 or 1.
uint32_t SimSetDrive(const char* folder);
// Declares disk number (1..99) with its home folder (must exist) and label
// (null: no label). Answers 0 or 1.
uint32_t SimAddDisk(int number, const char* home, const char* label);
// Puts disk number in the drive (0: takes the disk out). Answers 0 or 1.
uint32_t SimInsertDisk(int number);
// The disk in the drive, 0 when none.
int SimCurrentDisk();
// The label of disk number ("" when it has none).
const char* SimDiskLabel(int number);

// Makes OsFileSystemName answer "FAT" for folder and everything in it.
uint32_t SimSetFat(const char* folder);
// Gives a fixed folder (and everything in it) a volume label.
uint32_t SimSetLabel(const char* folder, const char* label);

// File writes beyond bytes in total come back short; a negative value lifts
// the quota. Setting it restarts the count.
void SimSetWriteQuota(int64_t bytes);
// Bytes written to files since the quota was last set.
uint64_t SimBytesWritten();

// A script entry that inserts disk n (0: takes the disk out) instead of
// answering a key. Keys are 0..255; these entries are negative.
constexpr int SimKeyInsertDisk(int n) { return -1 - n; }
// Replaces the key script (count 0 with a null keys sets an empty script,
// which answers 3 at once).
void SimSetKeys(const int* keys, uint32_t count);
// Entries of the script not used yet.
uint32_t SimKeysLeft();

// For harnesses that run the program's code many times in one process: with
// a trap set, OsExit calls trap(code) instead of ending the process. The trap
// must not return (it jumps back into the harness); the frames it leaves are
// abandoned, so the harness frees what its objects still hold. Null: off.
void SimSetExitTrap(void (*trap)(int code));
// On: what is written to standard output and error is dropped (reported as
// written in full).
void SimSetQuietStdio(bool on);
// The running program's own file as OsOwnPath and OsIsOwnFile know it (null:
// the real one), for harnesses that run the program on a file of their own.
uint32_t SimSetOwnPath(const char* path);
// A folder outside which nothing may be created or changed: an operation
// that would (opening for writing or creating, making or deleting, setting
// attributes, extended attributes or a label, links followed) ends the
// process at once with a note on standard error. Making the folder itself
// or one above it is allowed. Null: off.
uint32_t SimSetWriteJail(const char* folder);
