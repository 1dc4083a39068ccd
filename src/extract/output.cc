// extract/output.cc: where an entry's bytes go. In extract mode OpenOutput
// refuses names that would leave the target directory, builds the output
// path, sets volume labels, applies the overwrite policy and the user's
// answers, makes missing directories and creates the file (a second pass with
// fewer attributes when the first fails). In print mode it opens the print
// destination for appending; test and console modes have no output object.

#include <cstring>
#include <new>

#include "codec/stream.h"
#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "extract/eas.h"
#include "extract/extract.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kMaxPath = 259;
constexpr uint32_t kOutputAccess = kAccessWrite;
constexpr uint32_t kNoSharing = 0;

// Copies a and then b into out (260 bytes), cut at 259 characters.
void JoinPath(char* out, const char* a, const char* b) {
    size_t used = 0;
    for (const char* part : {a, b}) {
        size_t length = std::strlen(part);
        if (length > kMaxPath - used) length = kMaxPath - used;
        std::memmove(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
}

// True when a '/'-separated name holds a ".." component anywhere.
bool HasParentStep(const char* name) {
    const char* p = name;
    for (;;) {
        const char* end = std::strchr(p, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') return true;
        if (end == nullptr) return false;
        p = end + 1;
    }
}

// True when a '/'-separated name has no component but "" and "." : it names
// the directory it is joined to, not something inside it.
bool NamesNothingInside(const char* name) {
    const char* p = name;
    for (;;) {
        const char* end = std::strchr(p, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!(length == 0 || (length == 1 && p[0] == '.'))) return false;
        if (end == nullptr) return true;
        p = end + 1;
    }
}

// The attributes a file is created with: an entry made on a system with the
// same attribute bits keeps them (less what MASK removes); any other gets
// "archived" alone.
uint32_t CreationAttributes(const ZipEntry* e) {
    switch (e->HostSystem()) {
    case 0: case 3: case 6: case 10:
        return e->FileAttributes() & (gOptions.mask | 0xFFF8u);
    default:
        return kAttrArchived;
    }
}

// The attributes given to a directory made or reused for an entry. The
// read-only bit is left out: on the system the archives come from it does not
// stop files being made in the directory, here it would. For a file entry the
// attributes are the file's own, applied to the directory that holds it; its
// permission bits (a Unix mode in the high half) are a file's and stay off the
// directory, which could otherwise lose its search or write permission.
uint32_t DirectoryAttributes(const ZipEntry* e, bool directoryEntry) {
    uint32_t attributes = e->ExternalAttributes() & (gOptions.mask | 0xFFF8u);
    attributes &= ~kAttrReadOnly;
    if (!directoryEntry) attributes &= 0xFFFFu;
    return attributes;
}

// The notice for an existing file that is kept.
void NotOverwritten(const char* path) {
    ConPutSealed(kSealNotOverwritten);
    ConPutName(path);
    ConNewLine();
}

// Asks for a new name until one without wildcards is typed, and makes it the
// output path: as typed when it is absolute or names a drive, else below the
// target directory. The user's own choice is not checked further.
void AskNewName() {
    ExtractState& s = gExtract;
    // An empty answer asks again; a closed input answers nothing but empty
    // lines, at once and forever, and is then taken as the user's Ctrl-C.
    constexpr int kMaxEmptyAnswers = 64;
    int empty = 0;
    for (;;) {
        uint32_t typed = gInput->GetLine("New filename? ", s.messageBuffer, sizeof s.messageBuffer);
        s.messageBuffer[sizeof s.messageBuffer - 1] = '\0';
        if (typed == 0 || s.messageBuffer[0] == '\0') {
            if (++empty == kMaxEmptyAnswers) FatalError(kErrCtrlC, "");
            continue;
        }
        empty = 0;
        if (std::strpbrk(s.messageBuffer, "*?") != nullptr) {
            ConPutSealedLine(kSealWildcardName);
            continue;
        }
        break;
    }
    ToForwardSlashes(s.messageBuffer);
    if (s.messageBuffer[0] == '/' || std::strchr(s.messageBuffer, ':') != nullptr) {
        JoinPath(s.pathBuffer, "", s.messageBuffer);
    } else {
        JoinPath(s.pathBuffer, s.targetDir, s.messageBuffer);
    }
    s.outputName = s.pathBuffer;
}

enum class Existing { kCreate, kSkip };

// Step E: an existing directory for a directory entry. The directory itself
// is looked up (its path without the final '/'): a search of its contents
// would find nothing in an empty directory and a file first in most others.
Existing CheckExistingDirectory(const ZipEntry* e, uint8_t* eaBlock) {
    ExtractState& s = gExtract;
    char directory[kMaxPath + 1];
    JoinPath(directory, "", s.pathBuffer);
    size_t length = std::strlen(directory);
    if (length > 1 && directory[length - 1] == '/') directory[length - 1] = '\0';
    FindFile search;
    search.handle = OsFindFirst(directory, &search.data);
    if (search.handle == 0 || (search.data.attributes & kAttrDirectory) == 0) {
        return Existing::kCreate;
    }
    if (gOptions.overwrite == kOverwriteNever) return Existing::kSkip;
    if (gOptions.overwrite == kOverwritePrompt) {
        int answer = gInput->AskOverwriteDirectory(s.pathBuffer);
        switch (answer) {
        case kKeyEsc:
            ConNewLine();
            s.abortRequested = true;
            return Existing::kSkip;
        case 'A': case 'a':
            ConPutCharLine('a');
            gOptions.overwrite = kOverwriteAll;
            break;
        case 'Y': case 'y':
            ConPutCharLine('y');
            break;
        case 'V': case 'v':
            ConPutCharLine('v');
            gOptions.overwrite = kOverwriteNever;
            return Existing::kSkip;
        default:  // N, n, and anything unexpected keeps the directory as it is
            ConPutCharLine('n');
            return Existing::kSkip;
        }
    }
    // Reusing the directory: it takes the entry's attributes and EAs, but is
    // not counted and gets no progress line.
    OsSetAttributes(s.pathBuffer, DirectoryAttributes(e, true));
    if (eaBlock != nullptr) WriteEaBlock(s.pathBuffer, eaBlock, s.eaSize);
    return Existing::kSkip;
}

// Step F: an existing file (or directory) where a file is to be written.
Existing CheckExistingFile() {
    ExtractState& s = gExtract;
    for (;;) {
        if (gOptions.overwrite == kOverwriteAll) return Existing::kCreate;
        FindFile search;
        search.handle = OsFindFirst(s.outputName, &search.data);
        if (search.handle == 0) return Existing::kCreate;
        if (gOptions.overwrite == kOverwriteNever) {
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        }
        int answer = gInput->AskOverwriteFile(s.outputName);
        switch (answer) {
        case kKeyEsc:
            ConNewLine();
            s.abortRequested = true;
            return Existing::kSkip;
        case 'A': case 'a':
            ConPutCharLine('a');
            gOptions.overwrite = kOverwriteAll;
            return Existing::kCreate;
        case 'R': case 'r':
            ConPutCharLine('r');
            OsFindEnd(search.handle);
            search.handle = 0;
            AskNewName();
            continue;  // the new name is checked in its turn
        case 'V': case 'v':
            ConPutCharLine('v');
            gOptions.overwrite = kOverwriteNever;
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        case 'Y': case 'y':
            ConPutCharLine('y');
            return Existing::kCreate;
        default:  // N, n, and anything unexpected keeps the file
            ConPutCharLine('n');
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        }
    }
}

// Makes every directory level of the path (for a file, the levels above it).
// Answers whether a level was seen. Failures are not looked at: the creation
// that follows tells whether the directories are there.
bool MakeDirectories(const ZipEntry* e) {
    ExtractState& s = gExtract;
    char scratch[kMaxPath + 1];
    JoinPath(scratch, "", s.outputName);
    if (std::strchr(scratch, '/') == nullptr) return false;
    if (!s.directoryEntry) *std::strrchr(scratch, '/') = '\0';
    bool levelSeen = false;
    for (char* p = scratch; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        levelSeen = true;
        if (scratch[0] != '\0') OsCreateDir(scratch);
        *p = '/';
    }
    if (scratch[0] != '\0') {
        OsCreateDir(scratch);
        OsSetAttributes(scratch, DirectoryAttributes(e, s.directoryEntry));
    }
    return levelSeen;
}

// Creates the output file; the stream is kept only when it is open.
void CreateFile(ZipExtract* x, uint32_t attributes) {
    delete x->output;
    x->output = new (std::nothrow) StreamFile(gExtract.outputName, kOutputAccess, kNoSharing,
                                              kReplaceOrCreate, attributes);
    if (x->output != nullptr && x->output->IsOpen() == 0) {
        delete x->output;
        x->output = nullptr;
    }
}

}  // namespace

bool ZipExtract::OpenOutput(const ZipEntry* e, uint8_t* eaBlock) {
    ExtractState& s = gExtract;
    if (gOptions.runMode != kModeExtract) {
        if (s.directoryEntry) return false;
        if (gOptions.runMode == kModePrint) return OpenPrintDestination();
        return true;
    }

    // Names that would place anything outside the target directory: a drive,
    // a leading '/', or a step up to a parent directory.
    if (std::strchr(s.nameBuffer, ':') != nullptr || s.nameBuffer[0] == '/' ||
        HasParentStep(s.nameBuffer)) {
        Warning(kWarnIllegalPath, s.nameBuffer, true);
        return false;
    }

    uint32_t attributes = CreationAttributes(e);
    if (attributes & kAttrVolumeLabel) {
        if (!gOptions.volume) return false;
        char drive[3] = {};
        const char* which = nullptr;
        if (s.targetDir[0] != '\0' && s.targetDir[1] == ':') {
            drive[0] = s.targetDir[0];
            drive[1] = ':';
            which = drive;
        }
        if (OsSetVolumeLabel(which, s.outputName) != 0) {
            if (which != nullptr) {
                JoinPath(s.pathBuffer, drive, s.outputName);
                s.outputName = s.pathBuffer;
            }
            Warning(kWarnCantCreate, s.outputName, true);
            return false;
        }
        s.volumeLabel = true;
        return true;
    }

    if (!gOptions.directories) {
        char* slash = std::strrchr(s.outputName, '/');
        if (slash != nullptr) s.outputName = slash + 1;
    }
    // A name that comes down to the target directory itself ("./", or a
    // directory part whose file name is empty) would let an entry's
    // attributes and extended attributes land on the target directory.
    if (NamesNothingInside(s.outputName)) {
        Warning(kWarnIllegalPath, s.nameBuffer, true);
        return false;
    }
    JoinPath(s.pathBuffer, s.targetDir, s.outputName);
    s.outputName = s.pathBuffer;
    // Cutting the path at its length limit must not leave a parent step behind.
    size_t targetLength = std::strlen(s.targetDir);
    if (targetLength <= std::strlen(s.pathBuffer) && HasParentStep(s.pathBuffer + targetLength)) {
        Warning(kWarnIllegalPath, s.nameBuffer, true);
        return false;
    }

    Existing existing = s.directoryEntry ? CheckExistingDirectory(e, eaBlock) : CheckExistingFile();
    if (existing == Existing::kSkip) return false;

    for (int pass = 0; pass < 2; ++pass) {
        if (!s.directoryEntry) CreateFile(this, attributes);
        bool levelSeen = false;
        if (output == nullptr && gOptions.directories) {
            levelSeen = MakeDirectories(e);
            if (!s.directoryEntry) CreateFile(this, attributes);
        }
        attributes &= kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory;
        if (s.directoryEntry ? levelSeen : output != nullptr) return true;
    }
    Warning(kWarnCantCreate, s.outputName, true);
    return false;
}

bool ZipExtract::OpenPrintDestination() {
    const char* device = gOptions.printDevice != nullptr ? gOptions.printDevice : "";
    FindFile search;
    search.handle = OsFindFirst(device, &search.data);
    uint32_t action = search.handle != 0 ? kOpenIfExists : kReplaceOrCreate;
    delete output;
    output = new (std::nothrow) StreamFile(device, kOutputAccess, kNoSharing, action, 0);
    if (output == nullptr || output->IsOpen() == 0) {
        delete output;
        output = nullptr;
        FatalError(kErrCantOpenWrite, device);
    }
    output->Seek(0, kFileEnd);
    return true;
}
