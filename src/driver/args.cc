// driver/args.cc: the command line, list files and the file-specification
// lists.

#include "driver/args.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "archive/zipfile.h"
#include "codec/bytes.h"
#include "console/console.h"
#include "console/messages.h"
#include "console/path.h"
#include "driver/run.h"
#include "driver/screens.h"
#include "options/options.h"
#include "options/parser.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kBlockSize = 1024;
constexpr uint32_t kLineKeep = 250;
// No name is longer than 65535 bytes (the most a ZIP entry can hold); with a
// CR before its LF a line of a list file is at most one more. A longer line
// is no list line (a file of zeros, a binary): it ends the run with the
// list-file report instead of being read for ever.
constexpr uint32_t kLongestLine = 65536;
// A list file may name another through INCLUDE=@ or EXCLUDE=@, itself too; the
// chain is cut here instead of running out of stack.
constexpr int kMaxListDepth = 16;

// The state of the list file being read. Each ReadListFile keeps its own, so a
// list file named from inside another does not disturb the outer one.
struct ListReader {
    uint32_t handle = 0;
    uint8_t block[kBlockSize] = {};
    uint32_t position = 0;
    uint32_t end = 0;
    bool endOfFile = false;
    bool lineTooLong = false;
};

void ToSlashes(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\\') *text = '/';
    }
}

// Copies at most kMaxPath characters into a kPathSize field; answers false
// when the text did not fit whole.
bool CopyPath(char* to, const char* from) {
    const size_t length = std::strlen(from);
    const size_t kept = length < kMaxPath ? length : kMaxPath;
    std::memcpy(to, from, kept);
    to[kept] = '\0';
    return kept == length;
}

void AddSpec(SpecList& list, const char* text) {
    if (!list.Add(text)) FatalError(kErrNoInputMemory, "");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A password given on the command line is visible to every local user as long
// as it stays in the process's arguments: its characters after "=" are
// overwritten once the option has been applied.
void WipePasswordArgument(char* text) {
    uint16_t id = 0;
    int row = 0;
    if (MatchOption(text, kOptionTable, &id, &row) != 0 || id != kOptionPassword) return;
    char* value = std::strchr(text, '=');
    if (value != nullptr) SecureZero(value + 1, std::strlen(value + 1));
}

// Reads one line (at most 250 characters kept) into a 256-byte buffer;
// answers its length, 0 at the end of the file and for an empty line. Lines
// end at LF; a CR right before the LF belongs to the line end, as a text-mode
// read would have it. A line longer than any name also answers 0 (marked in
// the reader), and the list file then ends the run with the list-file report.
// A pipe or a terminal delivers what it has at each read: only a read that
// delivers nothing is the end of the file.
uint32_t ReadListLine(ListReader& r, char* buffer) {
    uint32_t i = 0;
    uint32_t length = 0;
    bool lastStoredCr = false;
    for (;;) {
        if (r.position == r.end) {
            if (r.endOfFile) break;
            uint32_t got = 0;
            if (Os().Read(r.handle, r.block, kBlockSize, &got) != 0 || got == 0) {
                r.endOfFile = true;
                break;
            }
            r.position = 0;
            r.end = got;
        }
        const char c = static_cast<char>(r.block[r.position++]);
        if (c == '\n') {
            if (lastStoredCr) --i;
            break;
        }
        lastStoredCr = false;
        if (++length > kLongestLine) {
            r.lineTooLong = true;
            i = 0;
            break;
        }
        if (i < kLineKeep) {
            buffer[i++] = c;
            lastStoredCr = c == '\r';
        }
    }
    buffer[i] = '\0';
    return i;
}

}  // namespace

// Applies one option (the text after its prefix); a refused one ends the run
// with the parser's number and the text it names. An ambiguous sub-option
// shows the banner again before its report.
void ArgumentReader::ApplyOption(const char* text) {
    const char* shown = text;
    const int r = ParseOption(run_.settings, text, *this, &shown);
    // Silence applies from the option on that sets it: to the banner that an
    // ambiguous sub-option shows again, and to the help after error 6.
    ConSetSilent(run_.settings.silent);
    if (r == 0) return;
    if (r == kErrAmbiguousSubOption) ShowBanner();
    FatalError(r, shown);
}

// An option starts with an option prefix. On this system a full path starts
// with '/' too: a text whose keyword part (up to the first '=' or ',') holds
// another '/' names a path, not an option, so "/opt/app/" can be a target
// directory while "/test" and "/print=/dev/lp0" stay options.
bool ArgumentReader::IsOptionText(const char* text) const {
    if (!IsOptionPrefix(run_.settings, text[0])) return false;
    if (text[0] != '/') return true;
    size_t keyword = std::strcspn(text + 1, "=,");
    return std::memchr(text + 1, '/', keyword) == nullptr;
}

// The first element is the running program's own path and always becomes the
// archive's path: here a full path starts with '/', which would otherwise read
// as an option prefix. When the system could not tell the path it is empty,
// and the run has no archive: no argument is ever taken for one.
void ArgumentReader::ReadArguments(char** argv) {
    for (char** arg = argv; *arg != nullptr; ++arg) {
        char* text = *arg;
        if (arg == argv) {
            SetArchiveSpec(text);
        } else if (IsOptionText(text)) {
            ApplyOption(text + 1);
            WipePasswordArgument(text + 1);
        } else if (text[0] == run_.settings.listPrefix) {
            ReadListFile(text + 1, SpecKind::kInclude);
        } else if (SetTargetDirectory(text) == 0) {
            AddSpec(run_.specs.include, text);
        }
    }
    if (run_.archive->archiveSpec[0] == '\0' && run_.settings.NeedsArchive()) {
        FatalErrorWithHelp(run_.settings, kErrNoZip, "");
    }
}

void ArgumentReader::SetArchiveSpec(const char* text) {
    const size_t length = std::strlen(text);
    if (length >= sizeof run_.archive->archiveSpec) {
        run_.archive->archiveSpec[0] = '\0';
        return;
    }
    std::memcpy(run_.archive->archiveSpec, text, length + 1);
}

int ArgumentReader::SetTargetDirectory(const char* text) {
    char* target = run_.targetDir;
    if (target[0] != '\0') return 0;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;

    const char first = text[0];
    const char last = text[length - 1];
    bool directoryLike = last == '/' || last == '\\' || first == '/' || first == '\\' ||
                         Os().FindDriveColon(text, 1) != nullptr;
    if (!directoryLike && length < kPathSize && std::strpbrk(text, "*?") == nullptr) {
        uint32_t attributes = 0;
        directoryLike = Os().QueryAttributes(text, &attributes) == 0 &&
                        (attributes & kAttrDirectory) != 0;
    }
    if (!directoryLike) return 0;

    // A directory whose path does not fit is not cut to a shorter one (which
    // would name another directory): it stays an ordinary specification.
    const bool appendSlash = last != ':' && last != '/' && last != '\\';
    if (length + (appendSlash ? 1 : 0) > kMaxPath) return 0;
    std::memcpy(target, text, length + 1);
    ToSlashes(target);
    if (appendSlash) std::strcat(target, "/");
    return 1;
}

void ArgumentReader::ReadListFile(const char* name, SpecKind kind) {
    char path[kPathSize];
    uint32_t handle = 0;
    if (listDepth_ < kMaxListDepth && CopyPath(path, name)) {
        ToSlashes(path);
        handle = Os().Open(path, kAccessRead, kShareRead | kShareWrite, kOpenIfExists, 0);
    }
    if (handle == 0) FatalError(kErrListFile, name);

    ListReader reader;
    reader.handle = handle;
    ++listDepth_;
    char line[256];
    while (ReadListLine(reader, line) > 0) {
        const char* item = line;
        while (IsBlank(*item)) ++item;
        if (IsOptionText(item)) {
            ApplyOption(item + 1);
        } else {
            AddSpec(kind == SpecKind::kExclude ? run_.specs.exclude : run_.specs.include,
                    item);
        }
    }
    --listDepth_;
    Os().Close(handle);
    // A list file may hold a PASSWORD option: leave no copy of it behind.
    SecureZero(line, sizeof line);
    SecureZero(reader.block, sizeof reader.block);
    if (reader.lineTooLong) FatalError(kErrListFile, name);
}

void ArgumentReader::Specification(SpecKind kind, const char* text) {
    if (text[0] == run_.settings.listPrefix) {
        ReadListFile(text + 1, kind);
    } else {
        AddSpec(kind == SpecKind::kExclude ? run_.specs.exclude : run_.specs.include, text);
    }
}
