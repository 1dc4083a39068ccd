// extract/extract.h: the extraction engine of one archive. ExtractArchive
// sorts the entry table, selects entries and hands each to ExtractEntry, which
// checks, decrypts, opens the output, decodes, checks the CRC and restores the
// date, attributes and extended attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/zipfile.h"
#include "codec/crypt.h"
#include "codec/inflate.h"
#include "codec/stream.h"
#include "console/path.h"
#include "extract/eas.h"
#include "extract/shortname.h"
#include "extract/target.h"

class DecodeAhead;
class Input;
class Reports;
class ZipOptions;
struct SpecLists;

// The engine's buffers are the decoder's.
constexpr uint32_t kInputBufferSize = kInflateInputSize;
constexpr uint32_t kWindowSize = kInflateWindowSize;

// What an extraction takes from the run that makes it: the settings (read
// only), the include and exclude lists, the keyboard its questions go to and
// the reports its warnings go to.
struct ExtractContext {
    const ZipOptions& settings;
    const SpecLists& specs;
    Input& keys;
    Reports& reports;
};

// A directory whose attributes wait for the end of the archive: a mode that
// takes away write or search permission would keep the members below it from
// being written.
struct PendingDirectory {
    char name[kPathSize];  // below the target directory
    uint32_t attributes;
};

// The state of an extraction: the entry at hand, where its output goes, and
// what the user answered (the overwrite policy and the password).
struct ExtractState {
    char nameBuffer[kPathSize] = {};
    char pathBuffer[kPathSize] = {};
    char messageBuffer[kPathSize] = {};
    char* outputName = nullptr;   // into nameBuffer or pathBuffer
    bool directoryEntry = false;
    bool abortRequested = false;
    bool decrypting = false;
    uint64_t inputLeft = 0;
    uint64_t dataStart = 0;       // where the member's data (with any encryption header) start
    uint64_t expectedSize = 0;
    uint64_t bytesWritten = 0;
    // The OVERWRITE setting as the user's answers leave it: All and neVer
    // hold for the rest of the archive.
    uint32_t overwrite = 0;
    char password[100] = {};      // the typed password (the PASSWORD text is used in place)
    bool havePassword = false;
    bool writeFailed = false;     // a write failed for this entry
    bool volumeLabel = false;     // OpenOutput took the entry as a volume label
    // The output path lies below a directory that is held open: the target
    // directory, or for a file given a new name at the overwrite question, the
    // directory that name holds. Below that directory nothing leaves it.
    bool baseIsTarget = true;     // the output path lies below the target directory
    uint32_t baseHandle = 0;      // otherwise the directory it lies below (0: not open)
    uint32_t baseLength = 0;      // pathBuffer's first baseLength characters name it
    // For a symbolic link member: its target text, and its date-time. The
    // output is then the link, made in place of a file.
    const char* linkTarget = nullptr;
    uint32_t linkTime = 0;
};

class ZipExtract : public EaInflater {
public:
    // archive may be null for an extraction that reads no member (tests);
    // targetDir is where the output goes ("" the current directory).
    ZipExtract(const ExtractContext& context, VxZipFile* archive, const char* targetDir);
    // Closes what is open and wipes the password and the keys.
    ~ZipExtract() override;
    ZipExtract(const ZipExtract&) = delete;
    ZipExtract& operator=(const ZipExtract&) = delete;

    // Extracts, tests, prints or shows the selected entries; answers the
    // count done.
    int ExtractArchive();
    // 0 to go on with the next entry, non-zero to stop the archive.
    int ExtractEntry(const ZipEntry* e);
    uint32_t ReadInput(uint8_t* buffer, uint32_t count);
    uint32_t WriteOutput(const uint8_t* buffer, uint32_t count);
    // WriteOutput without the CRC: for bytes whose CRC is known.
    uint32_t WriteBytes(const uint8_t* buffer, uint32_t count);
    int CopyStored();
    bool OpenOutput(const ZipEntry* e, const EaBlock& ea);
    bool OpenPrintDestination();
    // Gives the directories made or reused for directory entries their
    // attributes, the deepest first.
    void FinishDirectories();
    // The directory at the output path, opened for its attributes and EAs, or 0.
    uint32_t OpenOutputDirectory();
    // Attaches the EAs, if any, to the directory at the output path.
    void WriteDirectoryEas(const EaBlock& ea);
    // Closes the directories the output side holds open.
    void CloseOutputDirectories();
    // Inflates an EA list through this extraction's decoder, borrowing its
    // streams and counters.
    bool InflateInto(const uint8_t* packed, uint32_t n, uint8_t* block, uint32_t size) override;
    // Binds the decoder to this extraction's buffers and I/O.
    void BindDecoder();

    const ZipOptions& settings;
    const SpecLists& specs;
    Input& keys;
    Reports& reports;
    VxZipFile* archive;
    ExtractState state;
    TargetDirectory target;
    ShortNameCache shortNames;
    uint32_t runningCrc = 0xFFFFFFFF;
    int32_t entriesDone = 0;
    std::unique_ptr<uint8_t[]> inputBuffer;
    std::unique_ptr<uint8_t[]> window;
    // The keys of the member being decrypted, and the decoder.
    ZipKeys cipher;
    Inflater inflater;
    uint32_t inputBufferSize = kInputBufferSize;
    uint32_t windowSize = kWindowSize;
    std::unique_ptr<VxStream> output;  // the entry's file or print destination, or a memory block
    std::unique_ptr<VxStream> input;   // null: members are read from the archive
    // The print destination between members: opened once for the archive.
    std::unique_ptr<VxStream> printer;
    std::vector<PendingDirectory> pendingDirectories;
    // Worker threads that decode the members ahead (null: none), and the
    // place of the entry at hand in the walk.
    std::unique_ptr<DecodeAhead> ahead;
    uint32_t walkIndex = 0;

private:
    // The steps of ExtractEntry.
    void BeginEntry(const ZipEntry* e);
    bool VersionSupported(const ZipEntry* e);
    bool PrepareInput(const ZipEntry* e);
    bool DecodeMember(const ZipEntry* e);
    // The member as a worker decoded it; false when this thread is to decode
    // it itself.
    bool TakeDecoded();
    // Empties the output file again, for a member decoded anew.
    void RewindOutput();
    // Starts the workers for the walk over entries (in the walk's order).
    void StartDecodeAhead(ZipEntry* const* entries, uint32_t count, bool descending);
    void CompleteOutput(const ZipEntry* e, const EaBlock& ea);
    void ShowVerdict(const ZipEntry* e);
    // A symbolic link member, in place of the output and the data steps.
    int ExtractLink(const ZipEntry* e);
};
