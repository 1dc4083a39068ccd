// extract/extract.h: the extraction engine of one archive. ExtractArchive
// sorts the entry table, selects entries and hands each to ExtractEntry, which
// checks, decrypts, opens the output, decodes, checks the CRC and restores the
// date, attributes and extended attributes.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/zipfile.h"
#include "codec/inflate.h"
#include "codec/stream.h"
#include "extract/shortname.h"

// The engine's buffers are the decoder's.
constexpr uint32_t kInputBufferSize = kInflateInputSize;
constexpr uint32_t kWindowSize = kInflateWindowSize;
constexpr uint32_t kWorkBufferSize = kInflateWorkSize;

// A directory whose attributes wait for the end of the archive: a mode that
// takes away write or search permission would keep the members below it from
// being written.
struct PendingDirectory {
    char name[260];       // below the target directory
    uint32_t attributes;
};

class ZipExtract {
public:
    ZipExtract(VxZipFile* archive, const char* targetDir);
    ~ZipExtract();
    ZipExtract(const ZipExtract&) = delete;
    ZipExtract& operator=(const ZipExtract&) = delete;

    // 0 to go on with the next entry, non-zero to stop the archive.
    int ExtractEntry(const ZipEntry* e);
    uint32_t ReadInput(uint8_t* buffer, uint32_t count);
    uint32_t WriteOutput(const uint8_t* buffer, uint32_t count);
    int CopyStored();
    bool OpenOutput(const ZipEntry* e, uint8_t* eaBlock);
    bool OpenPrintDestination();
    // Gives the directories made or reused for directory entries their
    // attributes, the deepest first.
    void FinishDirectories();

    uint32_t runningCrc = 0xFFFFFFFF;
    int32_t entriesDone = 0;
    uint8_t* inputBuffer = nullptr;
    uint8_t* window = nullptr;
    uint8_t* workBuffer = nullptr;
    uint32_t inputBufferSize = kInputBufferSize;
    uint32_t windowSize = kWindowSize;
    uint32_t workBufferSize = kWorkBufferSize;
    VxStream* output = nullptr;
    VxStream* input = nullptr;
    std::vector<PendingDirectory> pendingDirectories;
    ShortNameCache shortNames;
};

// The per-run extraction state shared by the engine, the output side, the
// decoder and the extended-attribute reader.
struct ExtractState {
    char targetDir[260];
    VxZipFile* archive;
    char nameBuffer[260];
    char pathBuffer[260];
    char messageBuffer[260];
    char* outputName;        // into nameBuffer or pathBuffer
    bool directoryEntry;
    bool abortRequested;
    bool decrypting;
    uint32_t inputLeft;
    uint32_t expectedSize;
    uint32_t bytesWritten;
    char password[100];      // the typed password (the PASSWORD text is used in place)
    bool havePassword;
    bool writeFailed;        // a write failed for this entry
    bool volumeLabel;        // OpenOutput took the entry as a volume label
    uint32_t eaSize;         // length of the entry's extended-attribute block
    // The output path lies below a directory that is held open: the target
    // directory, or for a file given a new name at the overwrite question, the
    // directory that name holds. Below that directory nothing leaves it.
    uint32_t targetHandle;   // the target directory (0: not open)
    char openedTarget[260];  // the target directory text it was opened for
    bool baseIsTarget;       // the output path lies below the target directory
    uint32_t baseHandle;     // otherwise the directory it lies below (0: not open)
    uint32_t baseLength;     // pathBuffer's first baseLength characters name it
};
extern ExtractState gExtract;

// Extracts, tests, prints or shows the selected entries; answers the count done.
int ExtractArchive(VxZipFile& zf);
// Copies at most 259 bytes of a stored name, terminates, '\' -> '/'.
void CopyEntryName(char* out, const char* name, uint32_t length);
void ToForwardSlashes(char* text);
// The target directory, opened as named when first needed; 0 while it cannot
// be opened (it may not exist yet).
uint32_t TargetHandle();
// The directory at the output path, opened for its attributes and EAs, or 0.
uint32_t OpenOutputDirectory();
// Closes the directories the output side holds open.
void CloseOutputDirectories();
// Binds the decoder to this extraction object's buffers and I/O.
void InflateSetup(ZipExtract* x);
// Wipes the password (end of run).
void WipeExtractSecrets();
