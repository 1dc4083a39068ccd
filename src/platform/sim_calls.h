// platform/sim_calls.h: the simulated platform's controls under their former
// names, SimXxx(...) for Sim().Xxx(...), while call sites move to the new
// form (scripts/rename-os-calls.sh). Goes when no call site needs it.
#pragma once

#include "platform/sim.h"

// Each wrapper forwards its arguments to the process's one SimPlatform from Sim() and passes its
// answer back unchanged, so the old name and the new form act alike.
inline uint32_t SimLoadConfig(const char* path) { return Sim().LoadConfig(path); }
inline void SimReset() { Sim().Reset(); }
inline uint32_t SimSetDrive(const char* folder) { return Sim().SetDrive(folder); }
inline uint32_t SimAddDisk(int number, const char* home, const char* label) { return Sim().AddDisk(number, home, label); }
// Disk numbers follow the set-up file's range, 1..99, with 0 taking the disk out and leaving the
// drive folder empty.
inline uint32_t SimInsertDisk(int number) { return Sim().InsertDisk(number); }
inline int SimCurrentDisk() { return Sim().CurrentDisk(); }
inline const char* SimDiskLabel(int number) { return Sim().DiskLabel(number); }
inline uint32_t SimSetFat(const char* folder) { return Sim().SetFat(folder); }
inline uint32_t SimSetLabel(const char* folder, const char* label) { return Sim().SetLabel(folder, label); }
inline void SimSetWriteQuota(int64_t bytes) { Sim().SetWriteQuota(bytes); }
inline uint64_t SimBytesWritten() { return Sim().BytesWritten(); }
// Besides key codes 0..255, keys may hold negative entries made with SimKeyInsertDisk, which
// change the disk instead of answering a key.
inline void SimSetKeys(const int* keys, uint32_t count) { Sim().SetKeys(keys, count); }
inline uint32_t SimKeysLeft() { return Sim().KeysLeft(); }
inline void SimSetExitTrap(void (*trap)(int code)) { Sim().SetExitTrap(trap); }
inline void SimSetQuietStdio(bool on) { Sim().SetQuietStdio(on); }
inline uint32_t SimSetOwnPath(const char* path) { return Sim().SetOwnPath(path); }
// Null turns the jail off again.
inline uint32_t SimSetWriteJail(const char* folder) { return Sim().SetWriteJail(folder); }
