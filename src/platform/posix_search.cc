// Directories and search: making a directory and the directory search with
// the OS/2 wildcard rules.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/posix_internal.h"

namespace {

using posix::SearchSlot;

DIR* DirOf(const SearchSlot& s) { return static_cast<DIR*>(s.dir); }

// Fills out with the next matching entry of an open search; false at the end.
bool NextMatch(SearchSlot& s, const posix::FreshRecord& fresh, FindData* out) {
    // A search made for one name without wildcards has no directory, so FindNext ends at once.
    if (s.dir == nullptr) return false;
    while (struct dirent* e = readdir(DirOf(s))) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!posix::WildcardMatch(s.pattern, e->d_name)) continue;
        char full[PATH_MAX];
        // Entries whose full path would not fit are skipped, not truncated.
        if (std::snprintf(full, sizeof full, "%s%s", s.folder, e->d_name) >= int(sizeof full))
            continue;
        posix::FileInfo info;
        // A dangling link is reported as the link itself; an entry removed since readdir is
        // skipped.
        if (!posix::StatPath(full, true, &info) && !posix::StatPath(full, false, &info))
            continue;  // vanished
        posix::FillFindData(full, e->d_name, info, fresh, out);
        return true;
    }
    return false;
}

}  // namespace

uint32_t Platform::FindFirst(const char* path, FindData* out) {
    char p[kPathSize];
    if (!posix::CopyPath(p, path)) return 0;
    size_t n = std::strlen(p);
    if (n > 0 && p[n - 1] == '/') {
        // Three characters plus the terminator must fit.
        if (n + 3 >= sizeof p) return 0;
        std::strcpy(p + n, "*.*");
    }
    int slot = 0;
    while (slot < int(posix::kSearchSlots) && searches_[slot].used) ++slot;
    // Every slot is busy: EMFILE records kErrOther.
    if (slot == int(posix::kSearchSlots)) {
        Fail(EMFILE);
        return 0;
    }
    SearchSlot& s = searches_[slot];
    const char* cut = std::strrchr(p, '/');
    const char* name = cut != nullptr ? cut + 1 : p;

    // A single lookup holds a slot marked used but with no directory, so FindEnd must still be
    // called to free it.
    if (std::strpbrk(name, "*?") == nullptr) {  // no wildcards: look the path up
        posix::FileInfo info;
        if (!posix::StatPath(p, true, &info)) {
            Fail(errno);
            return 0;
        }
        posix::FillFindData(p, name, info, fresh_, out);
        // The mode found for the freshly made path is kept in fresh_ with modeKnown set.
        if (posix::IsFresh(fresh_, p)) {
            fresh_.mode = info.mode;
            fresh_.modeKnown = true;
        }
        s = SearchSlot();
        s.used = true;
        return uint32_t(slot + 1);
    }

    s = SearchSlot();
    // The folder keeps its trailing '/' so NextMatch can join folder and name directly; with no
    // '/', folder is empty and the current directory is opened.
    size_t folderLength = cut != nullptr ? size_t(cut - p) + 1 : 0;
    std::memcpy(s.folder, p, folderLength);
    s.folder[folderLength] = '\0';
    std::strcpy(s.pattern, name);
    s.dir = opendir(folderLength > 0 ? s.folder : ".");
    if (s.dir == nullptr) {
        Fail(errno);
        return 0;
    }
    s.used = true;
    // No matching entry: the slot is freed and kErrOther recorded, answering 0.
    if (!NextMatch(s, fresh_, out)) {
        Platform::FindEnd(uint32_t(slot + 1));
        RecordError(posix::kErrOther);
        return 0;
    }
    return uint32_t(slot + 1);
}

uint32_t Platform::FindNext(uint32_t findHandle, FindData* out) {
    // Handle 0, out of range or unused answers 1 without recording an error, the same as the end
    // of a search.
    if (findHandle == 0 || findHandle > posix::kSearchSlots) return 1;
    SearchSlot& s = searches_[findHandle - 1];
    if (!s.used) return 1;
    return NextMatch(s, fresh_, out) ? 0 : 1;
}

uint32_t Platform::FindEnd(uint32_t findHandle) {
    if (findHandle == 0 || findHandle > posix::kSearchSlots) return 1;
    SearchSlot& s = searches_[findHandle - 1];
    if (!s.used) return 1;
    if (s.dir != nullptr) closedir(DirOf(s));
    s = SearchSlot();
    return 0;
}

uint32_t Platform::CreateDir(const char* path) {
    char p[kPathSize];
    if (!posix::CopyPath(p, path)) return Fail(ENAMETOOLONG);
    posix::StripOneSlash(p);
    // Mode 0777 is further limited by the umask; the new path is remembered as fresh for later
    // lookups.
    if (mkdir(p, 0777) != 0) return Fail(errno);
    posix::RememberFresh(fresh_, p);
    return 0;
}

namespace posix {

bool WildcardMatch(const char* pattern, const char* name) {
    // match[j]: pattern[0..i) matches name[0..j). One row per pattern character.
    size_t m = std::strlen(name);
    // Names longer than 259 characters never match; the 261-entry rows hold m+1 entries.
    if (m > 259) return false;
    bool row[261];
    bool next[261];
    row[0] = true;
    for (size_t j = 1; j <= m; ++j) row[j] = false;
    auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    };
    for (const char* pc = pattern; *pc; ++pc) {
        char c = *pc;
        // A trailing ".*" may also match nothing at all.
        bool dotStarAtEnd = c == '.' && pc[1] == '*' && pc[2] == '\0';
        if (c == '*') {
            next[0] = row[0];
            // next[j] is true when some row[k] with k <= j is, so '*' absorbs any run.
            for (size_t j = 1; j <= m; ++j) next[j] = next[j - 1] || row[j];
        } else if (c == '?') {
            for (size_t j = 0; j <= m; ++j) {
                bool one = j > 0 && row[j - 1];
                // '?' may match nothing at the end of the name or before a '.'.
                bool none = row[j] && (j == m || name[j] == '.');
                next[j] = one || none;
            }
        } else {
            next[0] = false;
            for (size_t j = 1; j <= m; ++j)
                next[j] = row[j - 1] && upper(name[j - 1]) == upper(c);
        }
        if (dotStarAtEnd) {
            // "." then "*", or nothing at all.
            bool star[261];
            star[0] = next[0];
            for (size_t j = 1; j <= m; ++j) star[j] = star[j - 1] || next[j];
            // OR-ing in the old row lets ".*" match nothing: "*.*" against "abc" keeps row[3] true
            // from the '*'.
            for (size_t j = 0; j <= m; ++j) row[j] = star[j] || row[j];
            // With the '*' consumed, the loop's own increment reaches the terminator and ends.
            ++pc;  // the '*' is consumed
            continue;
        }
        std::memcpy(row, next, (m + 1) * sizeof(bool));
    }
    // A match must consume the whole name.
    return row[m];
}

}  // namespace posix
