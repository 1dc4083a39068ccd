// extract/output.cc: where an entry's bytes go. In extract mode OpenOutput
// refuses names that would leave the target directory, builds the output
// path, sets volume labels, applies the overwrite policy and the user's
// answers, makes missing directories and creates the file (a second pass when
// the first fails). Below the target directory nothing is followed outside
// it, and nothing already there is opened for writing: a new file is made
// where nothing is, and a file that replaces another is written beside it and
// put in its place when complete. In print mode it opens the print
// destination for appending; test and console modes have no output object.

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "codec/stream.h"
#include "console/console.h"
#include "console/input.h"
#include "console/messages.h"
#include "console/sealed.h"
#include "extract/eas.h"
#include "extract/extract.h"
#include "extract/names.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kOutputAccess = kAccessWrite;
constexpr uint32_t kNoSharing = 0;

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

// The entry's attribute word: an entry made on a system with the same
// attribute bits keeps them (less what MASK removes); any other gets
// "archived" alone. Only its volume-label bit decides anything here: a file
// is made writable and takes the entry's attributes once it is complete.
uint32_t CreationAttributes(const ZipOptions& settings, const ZipEntry* e) {
    switch (e->HostSystem()) {
    case 0: case 3: case 6: case 10:
        return e->FileAttributes() & (settings.mask | 0xFFF8u);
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
uint32_t DirectoryAttributes(const ZipOptions& settings, const ZipEntry* e, bool directoryEntry) {
    uint32_t attributes = e->ExternalAttributes() & (settings.mask | 0xFFF8u);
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

// The output path lies below the base directory: its first baseLength
// characters name the base, the rest is resolved below it.
void SetBase(ExtractState& s, bool target, size_t length) {
    if (s.baseHandle != 0) Os().Close(s.baseHandle);
    s.baseHandle = 0;
    s.baseIsTarget = target;
    s.baseLength = static_cast<uint32_t>(length);
}

uint32_t BaseHandle(ZipExtract& x) {
    ExtractState& s = x.state;
    if (s.baseIsTarget) return x.target.Handle();
    if (s.baseHandle == 0) {
        char base[kPathSize];
        std::memcpy(base, s.pathBuffer, s.baseLength);
        base[s.baseLength] = '\0';
        s.baseHandle = Os().OpenDirectory(base);
    }
    return s.baseHandle;
}

// The part of the output path below the base directory.
const char* Below(const ExtractState& s) { return s.pathBuffer + s.baseLength; }

// The part of a text of the path below the base: "" when the text names the
// base itself or one of its own levels.
const char* BelowBase(const ExtractState& s, const char* text) {
    size_t length = std::strlen(text);
    return length >= s.baseLength ? text + s.baseLength : "";
}

bool DirectoryAtOutput(ZipExtract& x) {
    FindData found;
    return Os().QueryBeneath(BaseHandle(x), Below(x.state), &found) == 0 &&
           (found.attributes & kAttrDirectory) != 0;
}

// Asks for a new name until one without wildcards is typed, and makes it the
// output path: as typed when it is absolute or names a drive, else below the
// target directory. The user's own choice is not checked further.
void AskNewName(ZipExtract& x) {
    ExtractState& s = x.state;
    // An empty answer asks again; a closed input answers nothing but empty
    // lines, at once and forever, and is then taken as the user's Ctrl-C.
    constexpr int kMaxEmptyAnswers = 64;
    int empty = 0;
    for (;;) {
        uint32_t typed = x.keys.GetLine("New filename? ", s.messageBuffer, sizeof s.messageBuffer);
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
        JoinPath(s.pathBuffer, x.target.path(), s.messageBuffer);
    }
    s.outputName = s.pathBuffer;
    // The directories of a typed name are followed as the user named them;
    // the file itself is still never opened where something already is.
    const char* slash = std::strrchr(s.pathBuffer, '/');
    SetBase(s, false, slash != nullptr ? static_cast<size_t>(slash - s.pathBuffer) + 1 : 0);
}

// What the overwrite policy leaves to do: make a new file (nothing is at the
// name), put a new file in place of what is there, nothing more (the file is
// already open), or nothing at all (the entry is skipped).
enum class Existing { kCreate, kReplace, kOpen, kSkip };

// Keeps the entry's attributes for the directory at the output path until
// the end of the archive.
void DeferDirectoryAttributes(ZipExtract& x, const ZipEntry* e) {
    x.pendingDirectories.push_back({});
    PendingDirectory& pending = x.pendingDirectories.back();
    JoinPath(pending.name, "", Below(x.state));
    pending.attributes = DirectoryAttributes(x.settings, e, true);
}

// An existing directory for a directory entry. The directory itself is
// looked up, never followed if it is a link: a link, like a file, is kept as
// it is and nothing is set on it or through it.
Existing CheckExistingDirectory(ZipExtract& x, const ZipEntry* e, const EaBlock& ea) {
    ExtractState& s = x.state;
    FindData found;
    if (Os().QueryBeneath(BaseHandle(x), Below(s), &found) != 0) return Existing::kCreate;
    if ((found.attributes & kAttrDirectory) == 0) {
        NotOverwritten(s.pathBuffer);
        return Existing::kSkip;
    }
    if (s.overwrite == kOverwriteNever) return Existing::kSkip;
    if (s.overwrite == kOverwritePrompt) {
        int answer = x.keys.AskOverwriteDirectory(s.pathBuffer);
        switch (answer) {
        case kKeyEsc:
            ConNewLine();
            s.abortRequested = true;
            return Existing::kSkip;
        case 'A': case 'a':
            ConPutCharLine('a');
            s.overwrite = kOverwriteAll;
            break;
        case 'Y': case 'y':
            ConPutCharLine('y');
            break;
        case 'V': case 'v':
            ConPutCharLine('v');
            s.overwrite = kOverwriteNever;
            return Existing::kSkip;
        default:  // N, n, and anything unexpected keeps the directory as it is
            ConPutCharLine('n');
            return Existing::kSkip;
        }
    }
    // Reusing the directory: it takes the entry's attributes (when the
    // archive is done) and EAs, but is not counted and gets no progress line.
    DeferDirectoryAttributes(x, e);
    x.WriteDirectoryEas(ea);
    return Existing::kSkip;
}

// Creates the output file; the stream is kept only when it is open.
bool CreateFile(ZipExtract& x, uint32_t how) {
    ExtractState& s = x.state;
    x.output.reset();
    uint32_t handle = Os().CreateOutput(BaseHandle(x), Below(s), how);
    if (handle == 0) return false;
    x.output.reset(new (std::nothrow) StreamFile(handle, s.outputName));
    if (x.output == nullptr) {
        Os().DiscardOutput(handle);
        Os().Close(handle);
        return false;
    }
    return true;
}

// An existing file (or anything else) where a file is to be written. Most
// files are new, so the file is first created: the create itself tells
// whether anything is in the way, and only then is the policy asked.
Existing CheckExistingFile(ZipExtract& x) {
    ExtractState& s = x.state;
    for (;;) {
        if (s.overwrite == kOverwriteAll) return Existing::kReplace;
        if (CreateFile(x, kOutputNew)) return Existing::kOpen;
        FindData found;
        if (Os().QueryBeneath(BaseHandle(x), Below(s), &found) != 0) return Existing::kCreate;
        if (s.overwrite == kOverwriteNever) {
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        }
        int answer = x.keys.AskOverwriteFile(s.outputName);
        switch (answer) {
        case kKeyEsc:
            ConNewLine();
            s.abortRequested = true;
            return Existing::kSkip;
        case 'A': case 'a':
            ConPutCharLine('a');
            s.overwrite = kOverwriteAll;
            return Existing::kReplace;
        case 'R': case 'r':
            ConPutCharLine('r');
            AskNewName(x);
            continue;  // the new name is checked in its turn
        case 'V': case 'v':
            ConPutCharLine('v');
            s.overwrite = kOverwriteNever;
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        case 'Y': case 'y':
            ConPutCharLine('y');
            return Existing::kReplace;
        default:  // N, n, and anything unexpected keeps the file
            ConPutCharLine('n');
            NotOverwritten(s.outputName);
            return Existing::kSkip;
        }
    }
}

// Makes one directory level, given as a leading part of the output path: the
// levels of the base directory itself as they are named, the levels below it
// without leaving it.
void MakeLevel(ZipExtract& x, const char* level) {
    if (std::strlen(level) < x.state.baseLength) {
        Os().CreateDir(level);
    } else {
        Os().CreateDirBeneath(BaseHandle(x), BelowBase(x.state, level));
    }
}

// Makes every directory level of the path (for a file, the levels above it).
// Answers whether a level was seen. Failures are not looked at: the creation
// that follows tells whether the directories are there. The directory that
// holds a file takes the file's hidden, system and archived bits.
bool MakeDirectories(ZipExtract& x, const ZipEntry* e) {
    ExtractState& s = x.state;
    char scratch[kPathSize];
    JoinPath(scratch, "", s.outputName);
    if (std::strchr(scratch, '/') == nullptr) return false;
    if (!s.directoryEntry) *std::strrchr(scratch, '/') = '\0';
    bool levelSeen = false;
    for (char* p = scratch; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        levelSeen = true;
        if (scratch[0] != '\0') MakeLevel(x, scratch);
        *p = '/';
    }
    if (scratch[0] != '\0') {
        MakeLevel(x, scratch);
        if (!s.directoryEntry) {
            uint32_t handle = Os().OpenDirBeneath(BaseHandle(x), BelowBase(s, scratch));
            if (handle != 0) {
                Os().SetHandleAttributes(handle, DirectoryAttributes(x.settings, e, false));
                Os().Close(handle);
            }
        }
    }
    return levelSeen;
}

}  // namespace

uint32_t ZipExtract::OpenOutputDirectory() {
    return Os().OpenDirBeneath(BaseHandle(*this), Below(state));
}

void ZipExtract::CloseOutputDirectories() {
    SetBase(state, true, 0);
    target.Close();
}

void ZipExtract::FinishDirectories() {
    // The deepest first: a directory's own mode may close the way to the
    // directories below it.
    auto depth = [](const PendingDirectory& d) {
        size_t n = 0;
        for (const char* p = d.name; *p != '\0'; ++p) n += *p == '/';
        return n;
    };
    std::stable_sort(pendingDirectories.begin(), pendingDirectories.end(),
                     [&](const PendingDirectory& a, const PendingDirectory& b) {
                         return depth(a) > depth(b);
                     });
    for (const PendingDirectory& d : pendingDirectories) {
        uint32_t handle = Os().OpenDirBeneath(target.Handle(), d.name);
        if (handle == 0) continue;
        Os().SetHandleAttributes(handle, d.attributes);
        Os().Close(handle);
    }
    pendingDirectories.clear();
}

namespace {

// Names that would place anything outside the target directory: a drive, a
// leading '/', or, where the directory part is kept, a step up to a parent
// directory. Without directories the directory part goes, steps and all, and
// only the name left is looked at (OutputPathInside).
bool NameLeavesTarget(const ZipExtract& x) {
    const char* name = x.state.nameBuffer;
    return std::strchr(name, ':') != nullptr || name[0] == '/' ||
           (x.settings.directories && HasParentStep(name));
}

// A volume label entry names the volume of the target directory (here, the
// file system that holds it), never the current directory's unless that is
// the target.
bool SetVolumeLabel(ZipExtract& x) {
    ExtractState& s = x.state;
    if (!x.settings.volume) return false;
    const char* targetDir = x.target.path();
    char drive[3] = {};
    const char* which = targetDir[0] != '\0' ? targetDir : nullptr;
    if (targetDir[0] != '\0' && targetDir[1] == ':') {
        drive[0] = targetDir[0];
        drive[1] = ':';
        which = drive;
    }
    if (Os().SetVolumeLabel(which, s.outputName) != 0) {
        if (which != nullptr) {
            JoinPath(s.pathBuffer, drive, s.outputName);
            s.outputName = s.pathBuffer;
        }
        x.reports.Warning(kWarnCantCreate, s.outputName, true);
        return false;
    }
    s.volumeLabel = true;
    return true;
}

// Builds the output path below the target directory (the name alone without
// DIRECTORIES) and makes the target its base. False when what is left of the
// name does not name something inside the target: a name that comes down to
// the target directory itself ("./", or a directory part whose file name is
// empty) would let an entry's attributes and extended attributes land on the
// target directory; one that is ".." itself names the directory above it; and
// cutting the path at its length limit must not leave a parent step behind.
bool OutputPathInside(ZipExtract& x) {
    ExtractState& s = x.state;
    if (!x.settings.directories) {
        char* slash = std::strrchr(s.outputName, '/');
        if (slash != nullptr) s.outputName = slash + 1;
    }
    if (NamesNothingInside(s.outputName) || HasParentStep(s.outputName)) return false;
    JoinPath(s.pathBuffer, x.target.path(), s.outputName);
    s.outputName = s.pathBuffer;
    size_t targetLength = std::strlen(x.target.path());
    if (targetLength <= std::strlen(s.pathBuffer) && HasParentStep(s.pathBuffer + targetLength)) {
        return false;
    }
    SetBase(s, true, std::min(targetLength, std::strlen(s.pathBuffer)));
    return true;
}

// A file is made where nothing is, or put in place of what the policy lets
// it replace; missing directories are made on a second try. A directory
// entry succeeds when its directory is there: one that could not be made, or
// that a link stood in for, is reported.
bool MakeOutput(ZipExtract& x, const ZipEntry* e, Existing existing) {
    ExtractState& s = x.state;
    uint32_t how = existing == Existing::kReplace ? kOutputReplace : kOutputNew;
    bool justTried = existing == Existing::kCreate;
    for (int pass = 0; pass < 2; ++pass) {
        bool done = false;
        if (!s.directoryEntry && !(pass == 0 && justTried)) done = CreateFile(x, how);
        bool levelSeen = false;
        if (!done && x.settings.directories) {
            levelSeen = MakeDirectories(x, e);
            if (!s.directoryEntry) done = CreateFile(x, how);
        }
        if (s.directoryEntry && levelSeen && DirectoryAtOutput(x)) {
            DeferDirectoryAttributes(x, e);
            return true;
        }
        if (done) return true;
    }
    x.reports.Warning(kWarnCantCreate, s.outputName, true);
    return false;
}

}  // namespace

bool ZipExtract::OpenOutput(const ZipEntry* e, const EaBlock& ea) {
    ExtractState& s = state;
    if (settings.runMode != kModeExtract) {
        if (s.directoryEntry) return false;
        if (settings.runMode == kModePrint) return OpenPrintDestination();
        return true;
    }
    if (NameLeavesTarget(*this)) {
        reports.Warning(kWarnIllegalPath, s.nameBuffer, true);
        return false;
    }
    if (CreationAttributes(settings, e) & kAttrVolumeLabel) return SetVolumeLabel(*this);
    if (!OutputPathInside(*this)) {
        reports.Warning(kWarnIllegalPath, s.nameBuffer, true);
        return false;
    }
    Existing existing = s.directoryEntry ? CheckExistingDirectory(*this, e, ea)
                                         : CheckExistingFile(*this);
    if (existing == Existing::kSkip) return false;
    if (existing == Existing::kOpen) return true;
    return MakeOutput(*this, e, existing);
}

bool ZipExtract::OpenPrintDestination() {
    if (printer != nullptr) {
        output = std::move(printer);
        return true;
    }
    const char* device = settings.printDevice != nullptr ? settings.printDevice : "";
    FindFile search;
    search.handle = Os().FindFirst(device, &search.data);
    uint32_t action = search.handle != 0 ? kOpenIfExists : kReplaceOrCreate;
    output.reset();
    output.reset(new (std::nothrow) StreamFile(device, kOutputAccess, kNoSharing, action, 0));
    if (output == nullptr || output->IsOpen() == 0) {
        output.reset();
        FatalError(kErrCantOpenWrite, device);
    }
    output->Seek(0, kFileEnd);
    return true;
}
