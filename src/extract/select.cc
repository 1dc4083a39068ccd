// Entry selection: the include and exclude lists, the AFTER and BEFORE dates,
// the FRESHEN and UPDATE test against files already on disk, and the wildcard
// matcher used for every file specification.
#include "extract/select.h"

#include <cstring>

#include "extract/names.h"
#include "extract/target.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool AnyMatches(const SpecNode* node, const char* name) {
    for (; node != nullptr; node = node->next) {
        if (MatchSpec(node->text, name)) return true;
    }
    return false;
}

}  // namespace

bool MatchSpec(const char* pattern, const char* name) {
    const char* p = pattern;
    const char* n = name;
    for (;;) {
        const char pc = *p;
        const char nc = *n;
        if (pc == '*') {
            // The star absorbs name characters until the one the pattern wants
            // next; it never looks back, so "*.TXT" stops at the first dot.
            if (nc == p[1] || nc == '\0') {
                ++p;
            } else {
                ++n;
            }
        } else if (pc == '?') {
            ++p;
            if (nc != '.' && nc != '/' && nc != '\0') ++n;  // matches nothing there
        } else if (pc == '.') {
            if (nc == '\0') {
                ++p;  // a pattern dot matches the end of the name
            } else if (nc == '.') {
                ++p;
                ++n;
            } else {
                return false;
            }
        } else {
            // The end of either text pairs only with the end of the other: the
            // seven-bit comparison would otherwise let 0x80 stand for the end
            // and carry the name cursor past the terminator.
            if (pc == '\0' || nc == '\0') return pc == nc;
            const bool same = ((pc ^ nc) & 0x7F) == 0 || Upper(pc) == Upper(nc);
            if (!same) return false;
            ++p;
            ++n;
        }
    }
}

bool MatchesFileLists(const SpecLists& lists, const char* name, uint32_t length) {
    char copy[kPathSize];
    CopyEntryName(copy, name, length);
    if (lists.exclude.first() != nullptr && AnyMatches(lists.exclude.first(), copy)) return false;
    if (lists.include.first() == nullptr) return true;
    return AnyMatches(lists.include.first(), copy);
}

bool SelectEntry(const ZipOptions& settings, const SpecLists& lists, const ZipEntry* e) {
    char name[kPathSize];
    CopyConvertedName(name, e);
    if (!MatchesFileLists(lists, name, static_cast<uint32_t>(std::strlen(name)))) return false;
    // Unsigned compares of whole date-times (date in the high half); the
    // filter dates carry time 0, so AFTER keeps its whole day and BEFORE keeps
    // only midnight of its day.
    const uint32_t stamp = e->DateTime();
    if ((settings.dateFilter & kFilterAfter) && stamp < settings.afterDate) return false;
    if ((settings.dateFilter & kFilterBefore) && stamp > settings.beforeDate) return false;
    return true;
}

bool CheckExistingFile(const ZipOptions& settings, TargetDirectory& target, const ZipEntry* e) {
    bool selected = true;
    const uint32_t selection = settings.extractSelection;
    const uint32_t mode = settings.runMode;
    if ((selection == kSelectFreshen || selection == kSelectUpdate) &&
        (mode == kModeExtract || mode == kModeTest)) {
        // The name as it is written, but neither the short-name conversion
        // nor the DIRECTORIES setting applies to the file looked for.
        char name[kPathSize];
        const bool whole = CopyConvertedName(name, e);
        const size_t n = std::strlen(name);
        const size_t dirLength = std::strlen(target.path());
        char path[kPathSize];
        if (dirLength + n > sizeof path - 1 || !whole) {
            selected = false;  // the path and its terminator would not fit
        } else {
            std::memcpy(path, target.path(), dirLength);
            std::memcpy(path + dirLength, name, n + 1);
            // The name is looked up as it is: '*' and '?' in it are
            // characters, not patterns.
            FindData found{};
            if (Os().QueryBeneath(target.Handle(), path + dirLength, &found) == 0) {
                // Found: a file at least as new as the entry keeps its place.
                if (found.written >= e->DateTime()) selected = false;
            } else if (selection == kSelectFreshen) {
                selected = false;  // FRESHEN only replaces files that exist
            }
        }
    }
    if (!settings.directories) {
        const uint32_t n = e->NameLength();
        const char last = n != 0 ? e->Name()[n - 1] : '\0';
        if (last == '/' || last == '\\') selected = false;
    }
    return selected;
}
