// extract/extract.h: the extraction engine of one archive. ExtractArchive
// sorts the entry table, selects entries and hands each to ExtractEntry, which
// checks, decrypts, opens the output, decodes, checks the CRC and restores the
// date, attributes and extended attributes.
#pragma once

#include <cstdint>

#include "archive/zipfile.h"
#include "codec/inflate.h"
#include "codec/stream.h"

// The engine's buffers are the decoder's.
constexpr uint32_t kInputBufferSize = kInflateInputSize;
constexpr uint32_t kWindowSize = kInflateWindowSize;
constexpr uint32_t kWorkBufferSize = kInflateWorkSize;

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
    char password[100];      // the PASSWORD text or the typed one
    bool havePassword;
    bool writeFailed;        // a write failed for this entry
    bool volumeLabel;        // OpenOutput took the entry as a volume label
    uint32_t eaSize;         // length of the entry's extended-attribute block
};
extern ExtractState gExtract;

// Extracts, tests, prints or shows the selected entries; answers the count done.
int ExtractArchive(VxZipFile& zf);
// Copies at most 259 bytes of a stored name, terminates, '\' -> '/'.
void CopyEntryName(char* out, const char* name, uint32_t length);
void ToForwardSlashes(char* text);
// Binds the decoder to this extraction object's buffers and I/O.
void InflateSetup(ZipExtract* x);
// Wipes the password (end of run).
void WipeExtractSecrets();
