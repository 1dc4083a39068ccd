// console/messages.h: the numbered reports and the exit status.
// Errors (E) end the run with their number as exit code, archive errors (Z,
// 150-155) with number + 149; warnings (W) return and set the run's exit
// status to 1. Reports go to standard error after the console line is flushed.
#pragma once

#include <cstdint>

class KeySource;

// Error numbers.
constexpr int kErrEsc = 0;
constexpr int kErrAmbiguousOption = 2;
constexpr int kErrAmbiguousSubOption = 3;
constexpr int kErrUnknownOption = 4;
constexpr int kErrBadSubOption = 5;
constexpr int kErrNoZip = 6;
constexpr int kErrNoFiles = 9;
constexpr int kErrDiskFull = 11;
constexpr int kErrCantFindZip = 12;
constexpr int kErrCantOpenZip = 13;
constexpr int kErrCantOpenWrite = 16;
constexpr int kErrListFile = 18;
constexpr int kErrAborted = 19;
constexpr int kErrNotReady = 24;
constexpr int kErrNoInputMemory = 100;
constexpr int kErrNoArchiveMemory = 101;
constexpr int kErrNoDirectoryMemory = 103;
constexpr int kErrNoExtractMemory = 105;
constexpr int kErrNoAvMemory = 108;
constexpr int kErrCtrlC = 255;

// Archive error numbers.
constexpr int kZipReading = 150;
constexpr int kZipTooSmall = 151;
constexpr int kZipNoCentral = 152;
constexpr int kZipPremature = 153;
constexpr int kZipLocalHeader = 154;
constexpr int kZipTooMany = 155;

// Warning numbers.
constexpr int kWarnCantCreate = 1;
constexpr int kWarnIllegalPath = 2;
constexpr int kWarnVersion = 3;
constexpr int kWarnCrc = 4;
constexpr int kWarnSize = 5;
constexpr int kWarnOverwriteFile = 7;
constexpr int kWarnBadTable = 10;
constexpr int kWarnBadBlock = 11;
constexpr int kWarnEndOfData = 12;
constexpr int kWarnEncrypted = 13;
constexpr int kWarnMethod = 18;
constexpr int kWarnPassword = 20;
constexpr int kWarnAv = 22;
constexpr int kWarnAvCheck = 23;
constexpr int kWarnOverwriteDir = 26;
constexpr int kWarnEaMemory = 27;

// Ends the process: what the run holds is released by its exit clean-up.
[[noreturn]] void FatalError(int number, const char* text);
// Shows the report of an error as FatalError does, without ending the run:
// the caller ends it (the driver shows the help first).
void ShowError(int number, const char* text);
[[noreturn]] void ArchiveError(int number, const char* text = nullptr);

// The warnings of one run and the exit status they leave: 0 until the first
// warning, 1 from then on. With the pause on (the WARNING setting) every
// warning but the overwrite question waits for a key: Space goes on, C goes
// on and turns the pause off for the rest of the run, Esc ends the run quietly.
class Reports {
public:
    // Where the pause takes its keys; without any, a pause ends the run quietly.
    void SetKeys(KeySource* keys) { keys_ = keys; }
    void SetPause(bool on) { pause_ = on; }
    void Warning(int number, const char* text, bool endLine);
    int ExitStatus() const { return status_; }

private:
    KeySource* keys_ = nullptr;
    bool pause_ = false;
    int status_ = 0;
};
