// extract/extract.cc: the extraction engine. ExtractArchive walks the sorted
// entry table; ExtractEntry takes one entry from its name to its CRC verdict:
// name, version check, local header, extended attributes, decryption header,
// output (output.cc), progress line, decoding, date, attributes and the tally
// of the authenticity record.

#include "extract/extract.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "archive/directory.h"
#include "archive/zipfile.h"
#include "codec/bytes.h"
#include "codec/crc32.h"
#include "codec/crypt.h"
#include "codec/inflate.h"
#include "codec/stream.h"
#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "extract/ahead.h"
#include "extract/eas.h"
#include "extract/links.h"
#include "extract/names.h"
#include "extract/select.h"
#include "extract/sort.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

// Progress labels by compression method; methods of 11 and above use the last.
const char* const kMethodLabels[12] = {
    "   Extracting", "  Unshrinking", "   Unreducing", "   Unreducing",
    "   Unreducing", "   Unreducing", "    Exploding", "   Extracting",
    "    Inflating", "    Inflating", "ZEV Exploding", "Unknown compression method for file",
};

constexpr uint32_t kCryptHeaderSize = 12;
// The newest format version the engine extracts (2.5), and besides it 4.5,
// which members with Zip64 values need.
constexpr uint32_t kMaxVersionNeeded = 25;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflate = 8;
constexpr uint32_t kMethodDeflate64 = 9;

// The decoder uses spare bytes past the window for its fast copies when it is
// told they are there; the engine allocates them with the window.
constexpr uint32_t kWindowSlack = kInflateWindowSlack;

bool ExtractMode(const ZipExtract& x) { return x.settings.runMode == kModeExtract; }

// The decoder's callbacks: they only forward to the extraction object.
uint32_t InflateRead(void* context, uint8_t* buffer, uint32_t count) {
    return static_cast<ZipExtract*>(context)->ReadInput(buffer, count);
}
void InflateWrite(void* context, const uint8_t* buffer, uint32_t count) {
    static_cast<ZipExtract*>(context)->WriteOutput(buffer, count);
}
// Bytes a worker decoded, its CRC already known.
void DecodedWrite(void* context, const uint8_t* buffer, uint32_t count) {
    static_cast<ZipExtract*>(context)->WriteBytes(buffer, count);
}

// Reads the 12-byte encryption header, asks for the password the first time
// one is needed, and compares the check byte. True when the password fits.
// The PASSWORD text is used whole, as given; only a typed password is held
// to the prompt's 100-byte area.
bool CheckPassword(ZipExtract& x, const ZipEntry* e) {
    ExtractState& s = x.state;
    uint8_t header[kCryptHeaderSize] = {};
    ReadArchive(*x.archive, header, kCryptHeaderSize);
    const char* password = x.settings.passwordText;
    if (password == nullptr) {
        if (!s.havePassword) {
            x.keys.GetPassword(s.password, sizeof s.password);
            s.password[sizeof s.password - 1] = '\0';
            s.havePassword = true;
            if (x.ahead != nullptr) x.ahead->SetPassword(s.password);
        }
        password = s.password;
    }
    x.cipher.DecryptHeader(password, header);
    bool fits = header[kCryptHeaderSize - 1] == e->PasswordCheckByte();
    SecureZero(header, sizeof header);
    return fits;
}

// The progress line, left open for the verdict.
void ShowProgress(const ZipExtract& x, const ZipEntry* e) {
    const ZipOptions& settings = x.settings;
    if (settings.runMode == kModeTest) {
        ConPutSealed(kSealTestLabel);
    } else {
        uint32_t method = e->Method();
        ConPutString(kMethodLabels[method < 11 ? method : 11]);
        ConPutSealed(kSealLabelSuffix);
    }
    ConPutName(x.state.outputName);
    ConPutString("  ");
    if (settings.runMode == kModeConsole) {
        ConPutSealedLine(kSealConsoleNotice);
        ConNewLine();
    } else if (settings.runMode == kModePrint) {
        ConPrintf("<to %s>", settings.printDevice != nullptr ? settings.printDevice : "");
    } else if (settings.runMode == kModeTest) {
        uint32_t length = ShownNameWidth(e);
        ConPutSpaces(length < 12 ? 13 - length : 1);
    }
    ConShowLine();
}

// Members smaller than this are decoded by the main thread: their decoding
// costs less than handing them over.
constexpr uint64_t kSmallestAhead = 32 * 1024;

// Whether workers may decode the entry for this run: a selected member of a
// method they decode, not too small, that this run decodes as its data
// alone (not a directory, not a link made from its data, not a member this
// run cannot decrypt or extract).
bool DecodableAhead(const ZipExtract& x, const ZipEntry* e) {
    const uint32_t method = e->Method();
    if (method != kMethodStored && method != kMethodDeflate && method != kMethodDeflate64) {
        return false;
    }
    const uint32_t version = e->VersionNeeded();
    if (version > kMaxVersionNeeded && version != kZip64VersionNeeded) return false;
    const uint16_t nameLength = e->NameLength();
    const char last = nameLength > 0 ? e->Name()[nameLength - 1] : '\0';
    if (last == '/' || last == '\\') return false;
    if (e->UncompressedSize64() < kSmallestAhead) return false;
    // Extracting, a plain stored member goes from the archive's pages to its
    // file without a copy (CopyStored); a worker would only add one.
    if (ExtractMode(x) && method == kMethodStored && !e->Encrypted()) return false;
    if (e->Encrypted() && !x.settings.password) return false;
    if (ExtractMode(x) && IsLinkEntry(e)) return false;
    return SelectEntry(x.settings, x.specs, e);
}

}  // namespace

ZipExtract::ZipExtract(const ExtractContext& context, VxZipFile* archive, const char* targetDir)
    : settings(context.settings),
      specs(context.specs),
      keys(context.keys),
      reports(context.reports),
      archive(archive) {
    state.overwrite = settings.overwrite;
    // The target directory ends in '/', so that names join it directly.
    char path[kPathSize];
    std::snprintf(path, sizeof path, "%s", targetDir != nullptr ? targetDir : "");
    if (path[0] != '\0') {
        ToForwardSlashes(path);
        size_t length = std::strlen(path);
        if (path[length - 1] != '/' && length < kMaxPath) {
            path[length] = '/';
            path[length + 1] = '\0';
        }
    }
    target.Set(path);
    // The window starts zeroed: a distance that reaches before the first byte
    // of a member then copies zeros, never older process memory.
    window.reset(new (std::nothrow) uint8_t[kWindowSize + kWindowSlack]());
    if (window != nullptr) inputBuffer.reset(new (std::nothrow) uint8_t[kInputBufferSize]);
    if (inputBuffer == nullptr) FatalError(kErrNoExtractMemory, "");
}

ZipExtract::~ZipExtract() {
    ahead.reset();
    output.reset();
    input.reset();
    CloseOutputDirectories();
    SecureZero(state.password, sizeof state.password);
    cipher.Wipe();
}

int ZipExtract::ExtractArchive() {
    VxZipFile& zf = *archive;
    const uint32_t count = zf.entryCount;
    const uint32_t sort = settings.sortSetting;
    const bool descending = (sort & kSortDescending) != 0;
    SortEntries(zf.entries, count, sort & ~kSortDescending, zf.split != 0);
    StartDecodeAhead(zf.entries, count, descending);

    for (uint32_t i = 0; i < count; ++i) {
        const ZipEntry* e = zf.entries[descending ? count - 1 - i : i];
        walkIndex = i;
        const bool stop = SelectEntry(settings, specs, e) &&
                          CheckExistingFile(settings, target, e) && ExtractEntry(e) != 0;
        if (ahead != nullptr) ahead->Passed(i);
        if (stop) break;
    }
    ahead.reset();
    FinishDirectories();
    if (int warning = zf.av.Verify(zf.reporter)) reports.Warning(warning, "", true);
    return entriesDone;
}

// Extraction and testing decode members ahead in worker threads, when the
// archive lies in one file and more than one thread may decode. Printing and
// showing members keep to one thread: their output is the decoded bytes
// themselves, cut as the decoder hands them on.
void ZipExtract::StartDecodeAhead(ZipEntry* const* entries, uint32_t count, bool descending) {
    const uint32_t mode = settings.runMode;
    if (mode != kModeExtract && mode != kModeTest) return;
    VxZipFile& zf = *archive;
    if (zf.stream == nullptr || !zf.stream->IsOpen()) return;
    const uint32_t workers = DecodeWorkerCount(zf.split != 0);
    if (workers == 0) return;
    std::vector<const ZipEntry*> plan(count, nullptr);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const ZipEntry* e = entries[descending ? count - 1 - i : i];
        if (DecodableAhead(*this, e)) {
            plan[i] = e;
            any = true;
        }
    }
    if (!any) return;  // nothing for workers: none are started
    ahead.reset(new (std::nothrow)
                    DecodeAhead(zf.stream->handle, std::move(plan), mode == kModeExtract, workers));
    if (ahead == nullptr) return;
    if (settings.passwordText != nullptr) {
        ahead->SetPassword(settings.passwordText);
    } else if (state.havePassword) {
        ahead->SetPassword(state.password);
    }
}

// A member from its name to its verdict: the name and the local header, the
// extended attributes, the decryption header, the output, the data, then the
// date and attributes of the file and the CRC check.
int ZipExtract::ExtractEntry(const ZipEntry* e) {
    BeginEntry(e);
    if (!VersionSupported(e)) return 0;

    if (archive->split && e->DiskStart32() != archive->currentDisk) {
        ChangeDisk(*archive, e->DiskStart32());
    }
    state.dataStart = SeekMemberData(*archive, e);
    state.bytesWritten = 0;
    EaBlock ea;
    if (settings.extendedAttributes) {
        ea = ReadEaBlock(*this, reports, archive->localExtra, archive->localExtraLength);
    }
    if (!PrepareInput(e)) return 0;
    if (ExtractMode(*this) && !state.directoryEntry && IsLinkEntry(e)) return ExtractLink(e);

    if (!OpenOutput(e, ea)) return state.abortRequested ? 1 : 0;
    ShowProgress(*this, e);
    if (state.directoryEntry) {
        WriteDirectoryEas(ea);
        ConNewLine();
        ++entriesDone;
        return 0;
    }

    const bool decoded = DecodeMember(e);
    CompleteOutput(e, ea);
    // A member whose data did not all reach its file (the file is gone, an
    // old file it was to replace stays) or could not be decoded is not counted.
    archive->av.AfterDecoding(e);
    if (state.writeFailed || !decoded) return 0;
    ShowVerdict(e);
    return 0;
}

// A symbolic link: its target is the member's data, decoded into memory and
// checked (its CRC, then where it leads) before anything is made. A target
// that is empty, holds a NUL, is longer than a path or leads outside gets
// warning 2 like a name that does; the link then goes where a file would,
// by the same overwrite policy, and takes the member's date itself.
int ZipExtract::ExtractLink(const ZipEntry* e) {
    ExtractState& s = state;
    const uint32_t size = e->UncompressedSize();
    if (size == 0 || size > kMaxLinkText) {
        reports.Warning(kWarnIllegalPath, s.nameBuffer, true);
        return 0;
    }
    char text[kPathSize] = {};
    output.reset(new (std::nothrow) StreamBuf(text, size));
    if (output == nullptr) FatalError(kErrNoExtractMemory, "");
    const bool decoded = DecodeMember(e);
    output.reset();
    archive->av.AfterDecoding(e);
    if (!decoded) return 0;
    if (~runningCrc != e->Crc()) {
        ShowProgress(*this, e);
        ShowVerdict(e);  // the CRC warning; no link is made from damaged text
        return 0;
    }
    const uint32_t length = s.bytesWritten;
    if (length == 0 || std::memchr(text, '\0', length) != nullptr) {
        reports.Warning(kWarnIllegalPath, s.nameBuffer, true);
        return 0;
    }
    s.linkTarget = text;
    s.linkTime = e->DateTime();
    const bool made = OpenOutput(e, EaBlock{});
    s.linkTarget = nullptr;
    if (!made) return s.abortRequested ? 1 : 0;
    ShowProgress(*this, e);
    ShowVerdict(e);
    return 0;
}

void ZipExtract::BeginEntry(const ZipEntry* e) {
    ExtractState& s = state;
    CopyConvertedName(s.nameBuffer, e);
    s.outputName = s.nameBuffer;
    shortNames.ShortNameIfFat(settings.nameType, target.path(), s.nameBuffer);
    // A directory entry is one whose stored name ends in a separator: a file
    // whose name only looks like a directory after the cut to kMaxPath characters or
    // an embedded NUL is still a file (its creation then fails and is
    // reported), never a directory counted without its data.
    uint16_t storedLength = e->NameLength();
    char storedLast = storedLength > 0 ? e->Name()[storedLength - 1] : '\0';
    s.directoryEntry = storedLast == '/' || storedLast == '\\';
    s.abortRequested = false;
    s.decrypting = false;
    s.writeFailed = false;
    s.volumeLabel = false;
    output.reset();
    input.reset();
}

bool ZipExtract::VersionSupported(const ZipEntry* e) {
    uint32_t version = e->VersionNeeded();
    if (version <= kMaxVersionNeeded || version == kZip64VersionNeeded) return true;
    ExtractState& s = state;
    std::snprintf(s.messageBuffer, sizeof s.messageBuffer, "%u.%u to extract: %s", version / 10,
                  version % 10, s.outputName);
    reports.Warning(kWarnVersion, s.messageBuffer, true);
    return false;
}

// The member's data start behind the encryption header when it has one,
// which the password must fit. False (and warned) when the member is skipped.
bool ZipExtract::PrepareInput(const ZipEntry* e) {
    ExtractState& s = state;
    if (!e->Encrypted()) {
        s.inputLeft = e->CompressedSize64();
        return true;
    }
    if (!settings.password) {
        reports.Warning(kWarnEncrypted, s.nameBuffer, true);
        return false;
    }
    s.decrypting = true;
    if (!CheckPassword(*this, e)) {
        reports.Warning(kWarnPassword, s.nameBuffer, true);
        return false;
    }
    // A member too short to hold its own encryption header has no data.
    const uint64_t compressed = e->CompressedSize64();
    s.inputLeft = compressed >= kCryptHeaderSize ? compressed - kCryptHeaderSize : 0;
    return true;
}

void ZipExtract::WriteDirectoryEas(const EaBlock& ea) {
    if (!ea) return;
    uint32_t handle = OpenOutputDirectory();
    if (handle == 0) return;
    WriteEaBlock(handle, ea.data(), ea.size);
    Os().Close(handle);
}

// Copies or inflates the member's data to the output, with its CRC. False
// (and warned) when the data could not be decoded.
bool ZipExtract::DecodeMember(const ZipEntry* e) {
    ExtractState& s = state;
    runningCrc = 0xFFFFFFFF;
    archive->av.BeforeDecoding(e);
    s.bytesWritten = 0;
    s.expectedSize = e->UncompressedSize64();

    const uint32_t method = e->Method();
    if (ahead != nullptr && TakeDecoded()) return true;
    if (method == kMethodStored) {
        CopyStored();
        return true;
    }
    if (method == kMethodDeflate || method == kMethodDeflate64) {
        BindDecoder();
        int result = inflater.Inflate(method == kMethodDeflate);
        if (result == 0) return true;
        reports.Warning(result, "", true);
        archive->av.DecodeFailed(e, ~runningCrc);
        return false;
    }
    reports.Warning(kWarnMethod, s.nameBuffer, true);
    return false;
}

bool ZipExtract::TakeDecoded() {
    AheadResult result{};
    if (ahead->Take(walkIndex, state.dataStart, DecodedWrite, this, &result)) {
        runningCrc = result.crc;
        state.bytesWritten = result.size;
        return true;
    }
    // A streamed member that failed late left its first bytes in the file.
    if (state.bytesWritten > 0) RewindOutput();
    return false;
}

void ZipExtract::RewindOutput() {
    ExtractState& s = state;
    if (output != nullptr && output->IsOpen()) {
        StreamFile* file = static_cast<StreamFile*>(output.get());
        uint64_t at = 0;
        if (Os().Seek(file->handle, 0, &at, kFileBegin) == 0 && Os().TruncateHere(file->handle) == 0) {
            file->position = 0;
        } else {
            // As a write that failed: the file goes, a file it was to
            // replace stays.
            if (ExtractMode(*this)) Os().DiscardOutput(file->handle);
            output.reset();
            s.writeFailed = true;
            reports.Warning(kWarnCantCreate, s.outputName, true);
        }
    }
    s.bytesWritten = 0;
    runningCrc = 0xFFFFFFFF;
}

// The date, the EAs and the attributes go onto the open file, the mode last,
// as it may take away the write permission that setting EAs needs; then the
// file is put in place. A volume label has no file of its own.
void ZipExtract::CompleteOutput(const ZipEntry* e, const EaBlock& ea) {
    bool labelBit = (e->ExternalAttributes() & kAttrVolumeLabel) != 0;
    if (ExtractMode(*this) && output != nullptr && output->IsOpen()) {
        uint32_t handle = static_cast<StreamFile*>(output.get())->handle;
        if (!labelBit) Os().SetFileTime(handle, e->DateTime());
        if (ea) WriteEaBlock(handle, ea.data(), ea.size);
        Os().SetHandleAttributes(handle, e->FileAttributes() & (settings.mask | 0xFFF8u));
        if (Os().CommitOutput(handle) != 0) {
            state.writeFailed = true;
            reports.Warning(kWarnCantCreate, state.outputName, true);
        }
    }
    // The print destination stays open for the members after this one.
    if (settings.runMode == kModePrint && output != nullptr && output->IsOpen()) {
        printer = std::move(output);
    }
    output.reset();
    input.reset();
}

// The end of the progress line: the CRC check's verdict.
void ZipExtract::ShowVerdict(const ZipEntry* e) {
    if (~runningCrc != e->Crc()) {
        archive->av.CrcFailed(e, ~runningCrc);
        reports.Warning(kWarnCrc, "", false);
        ConNewLine();
        return;
    }
    if (settings.runMode == kModeTest) ConPutSealed(kSealTestPassed);
    if (IsAvMarked(e)) ConPutSealed(kSealAvMark);
    ++entriesDone;
    ConNewLine();
}

uint32_t ZipExtract::ReadInput(uint8_t* buffer, uint32_t count) {
    ExtractState& s = state;
    if (count > s.inputLeft) {
        if (s.inputLeft == 0) return 0;
        count = static_cast<uint32_t>(s.inputLeft);
    }
    uint32_t got = 0;
    if (count > 0) {
        if (input != nullptr) {
            if (input->Read(buffer, count, &got) != 0) got = 0;
        } else {
            got = ReadArchive(*archive, buffer, count);
        }
        if (got > count) got = count;
        s.inputLeft -= got;
    }
    if (s.decrypting && got > 0) cipher.DecryptBuffer(buffer, got);
    return got;
}

uint32_t ZipExtract::WriteOutput(const uint8_t* buffer, uint32_t count) {
    count = WriteBytes(buffer, count);
    CrcAccumulate(&runningCrc, buffer, count);
    return count;
}

uint32_t ZipExtract::WriteBytes(const uint8_t* buffer, uint32_t count) {
    ExtractState& s = state;
    if (count > s.expectedSize - s.bytesWritten) {
        count = static_cast<uint32_t>(s.expectedSize - s.bytesWritten);
    }
    if (output != nullptr) {
        if (output->IsOpen()) {
            // A file: written with the platform call itself, which tells a full
            // disk (success with fewer bytes) from any other failure.
            StreamFile* file = static_cast<StreamFile*>(output.get());
            uint32_t actual = 0;
            uint32_t rc = Os().Write(file->handle, buffer, count, &actual);
            file->position += actual;
            // Either way the unfinished file goes; a file it was to replace
            // stays as it was.
            if (rc == 0 && actual < count) {
                if (ExtractMode(*this)) Os().DiscardOutput(file->handle);
                output.reset();
                FatalError(kErrDiskFull, s.outputName);
            }
            if (rc != 0) {
                if (ExtractMode(*this)) Os().DiscardOutput(file->handle);
                output.reset();
                s.writeFailed = true;
                reports.Warning(kWarnCantCreate, s.outputName, true);
            }
        } else {
            // A memory block (extended attributes): sized to the expected
            // size, so nothing this side lets through can be refused.
            uint32_t actual = 0;
            output->Write(buffer, count, &actual);
        }
    } else if (settings.runMode == kModeConsole) {
        ConPut(reinterpret_cast<const char*>(buffer), count);
    }
    s.bytesWritten += count;
    return count;
}

namespace {

// Large stored members are read through views of the archive file instead of
// copies into the input buffer: the CRC and the write then take the bytes
// straight from the file's cached pages. Smaller ones are not worth the set-up.
constexpr uint32_t kMapThreshold = 256 * 1024;
// One view: about 1 MB, a whole number of input buffers, so console output
// is cut into the same pieces as on the read path.
constexpr uint32_t kMapViewBuffers = 17;
constexpr uint32_t kMapWriteBuffers = 4;

// Copies the leading part of an unencrypted stored member of an archive on
// one file through views of that file, and leaves the archive stream behind
// the bytes copied. Answers how many bytes it copied: the caller reads the
// rest, so a member that runs past the end of the file, a file that cannot
// be mapped and every other case end on the ordinary read path.
uint64_t CopyStoredMapped(ZipExtract& x, uint64_t left) {
    ExtractState& s = x.state;
    if (left < kMapThreshold || s.decrypting || x.input != nullptr || x.archive == nullptr) {
        return 0;
    }
    VxZipFile& zf = *x.archive;
    if (zf.split || zf.stream == nullptr || !zf.stream->IsOpen()) return 0;
    uint32_t handle = zf.stream->handle;
    uint64_t at = zf.stream->position;  // where the next read would start
    // Console text is cut where the read path would cut it. Files take a few
    // input buffers a write: pieces that stay in the processor's cache
    // between the write and the CRC are faster than whole views.
    uint32_t piece = x.inputBufferSize;
    uint32_t viewSize = piece * kMapViewBuffers;
    if (x.settings.runMode != kModeConsole) piece = kMapWriteBuffers * piece;

    uint64_t copied = 0;
    while (left > 0) {
        uint32_t count = left < viewSize ? static_cast<uint32_t>(left) : viewSize;
        // Each view is made right after the file's size was checked, and
        // lives only for one piece of the member, so a file cut shorter by
        // someone else meanwhile has little time to hurt it.
        const uint8_t* view = Os().MapRead(handle, at, count);
        if (view == nullptr) break;
        for (uint32_t done = 0; done < count;) {
            uint32_t n = count - done < piece ? count - done : piece;
            x.WriteOutput(view + done, n);
            done += n;
        }
        Os().Unmap(view, count);
        at += count;
        left -= count;
        copied += count;
        s.inputLeft -= count;
    }
    if (copied > 0) zf.stream->Seek(static_cast<int64_t>(at), kFileBegin);
    return copied;
}

}  // namespace

int ZipExtract::CopyStored() {
    ExtractState& s = state;
    if (s.inputLeft != s.expectedSize) {
        reports.Warning(kWarnSize, "", true);
        uint64_t smaller = s.inputLeft < s.expectedSize ? s.inputLeft : s.expectedSize;
        s.inputLeft = smaller;
        s.expectedSize = smaller;
    }
    uint64_t left = s.expectedSize;
    left -= CopyStoredMapped(*this, left);
    // Stored data move through the input buffer, which the decoder does not
    // use during a copy: large pieces take few reads and writes.
    while (left > 0) {
        uint32_t chunk = left < inputBufferSize ? static_cast<uint32_t>(left) : inputBufferSize;
        uint32_t got = ReadInput(inputBuffer.get(), chunk);
        if (got == 0) break;
        WriteOutput(inputBuffer.get(), got);
        left -= got;
    }
    return 0;
}

void ZipExtract::BindDecoder() {
    InflateIo io{};
    io.input = inputBuffer.get();
    io.inputCapacity = inputBufferSize;
    io.window = window.get();
    io.read = InflateRead;
    io.write = InflateWrite;
    io.context = this;
    io.windowCapacity = kWindowSize + kWindowSlack;
    inflater.Setup(io);
}

// The block is never encrypted. The decoder's result is not needed: the
// caller's CRC check of the block decides.
bool ZipExtract::InflateInto(const uint8_t* packed, uint32_t n, uint8_t* block, uint32_t size) {
    ExtractState& s = state;
    std::unique_ptr<VxStream> in(new (std::nothrow) StreamBuf(const_cast<uint8_t*>(packed), n));
    std::unique_ptr<VxStream> out(new (std::nothrow) StreamBuf(block, size));
    if (in == nullptr || out == nullptr) return false;
    const bool savedDecrypting = s.decrypting;
    s.decrypting = false;
    s.inputLeft = n;
    s.expectedSize = size;
    s.bytesWritten = 0;
    // The member's own streams stand aside while the block is inflated.
    input.swap(in);
    output.swap(out);
    BindDecoder();
    inflater.Inflate(true);
    input.swap(in);
    output.swap(out);
    s.decrypting = savedDecrypting;
    return true;
}
