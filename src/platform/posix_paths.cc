// Paths and names: the work copies every operation edits, the resolution of
// a path to its absolute, clean form, the full name of a file, and letter case.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix_internal.h"

namespace posix {

// False for null text or text of kPathSize characters or more, since the terminator needs its own
// byte; otherwise the copy includes the terminator.
bool CopyPath(char (&out)[kPathSize], const char* text) {
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    if (n >= sizeof out) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// Only one slash goes: "a/b/" becomes "a/b", "a//" becomes "a/", and "/" stays "/".
void StripOneSlash(char* path) {
    size_t n = std::strlen(path);
    if (n > 1 && path[n - 1] == '/') path[n - 1] = '\0';
}

bool IsDriveLetterText(const char* text) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    // OR-ing 0x20 folds an ASCII capital to its lower-case letter, so "C:" and "c:" both count; an
    // empty text fails at the letter test and text[1] is never read.
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && text[1] == ':';
}

bool IsUnder(const char* path, const char* folder) {
    size_t n = std::strlen(folder);
    if (n > 0 && folder[n - 1] == '/') --n;  // "/" itself
    // The check on path[n] keeps folder "/a" from matching "/ab"; for folder "/", n drops to 0 and
    // any absolute path lies under it.
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

bool ResolvePath(const char* path, char* out, size_t size) {
    // Build an absolute path, then clean it lexically.
    char abs[PATH_MAX * 2];
    // Example: cwd "/home/u" and path "x/../y/./z" give abs "/home/u/x/../y/./z", then clean
    // "/home/u/y/z"; if only "/home/u/y" exists, realpath resolves that and "/z" is appended as
    // written.
    if (path == nullptr || path[0] == '\0') path = ".";
    if (path[0] == '/') {
        if (std::strlen(path) >= sizeof abs) return false;
        std::strcpy(abs, path);
    } else {
        // The cwd takes at most PATH_MAX bytes of the doubled buffer, leaving room for the
        // relative part.
        if (getcwd(abs, PATH_MAX) == nullptr) return false;
        size_t n = std::strlen(abs);
        if (n + 1 + std::strlen(path) >= sizeof abs) return false;
        abs[n] = '/';
        std::strcpy(abs + n + 1, path);
    }
    char clean[PATH_MAX * 2];
    size_t len = 0;
    clean[0] = '\0';
    for (const char* p = abs; *p;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        size_t part = size_t(end - p);
        // Empty parts from repeated slashes and "." parts add nothing.
        if (part == 0 || (part == 1 && p[0] == '.')) {
        } else if (part == 2 && p[0] == '.' && p[1] == '.') {
            while (len > 0 && clean[len - 1] != '/') --len;
            if (len > 0) --len;
        } else {
            clean[len++] = '/';
            std::memcpy(clean + len, p, part);
            len += part;
        }
        p = end;
    }
    // A path whose parts all cancel out cleans to "/".
    if (len == 0) clean[len++] = '/';
    clean[len] = '\0';

    // Resolve the longest existing prefix; keep the rest as written.
    size_t cut = len;
    for (;;) {
        char save = clean[cut];
        clean[cut] = '\0';
        char real[PATH_MAX];
        bool ok = realpath(cut == 0 ? "/" : clean, real) != nullptr;
        clean[cut] = save;
        if (ok) {
            const char* rest = clean + cut;
            size_t realLen = std::strlen(real);
            // Keeps a real "/" from doubling into "//z".
            if (realLen == 1 && rest[0] == '/') realLen = 0;  // "/" + "/x"
            if (realLen + std::strlen(rest) >= size) return false;
            std::memcpy(out, real, realLen);
            std::strcpy(out + realLen, rest);
            return true;
        }
        // Even "/" failed realpath, so nothing can be resolved.
        if (cut == 0) return false;
        while (cut > 0 && clean[cut - 1] != '/') --cut;
        // Cut lands on the '/', so the kept rest always starts with one.
        if (cut > 0) --cut;  // before the '/'
    }
}

int AboveStdio(int fd) {
    // Descriptors 3 and up come back unchanged; 0..2 move to the lowest free number from 3 with
    // close-on-exec set.
    if (fd < 0 || fd >= 3) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // errno from fcntl is saved because close may overwrite it.
    int e = errno;
    close(fd);
    errno = e;
    return moved;
}

}  // namespace posix

uint32_t Platform::QueryFullName(const char* path, char* out, uint32_t size) {
    if (size == 0) return 1;
    char resolved[PATH_MAX];
    // Unlike ResolvePath this needs the whole path to exist, and failures return 1 without
    // recording a last error.
    if (path == nullptr || realpath(path, resolved) == nullptr) return 1;
    size_t n = std::strlen(resolved);
    if (n >= size) return 1;
    std::memcpy(out, resolved, n + 1);
    return 0;
}

uint32_t Platform::NamesCaseSensitive() { return 0; }

char* Platform::UpperCase(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
    return text;
}

const char* Platform::FindDriveColon(const char* text, int which) {
    // which 1 finds the first colon, any other value the last: in "a:b:c" those are offsets 1 and
    // 3.
    return which == 1 ? std::strchr(text, ':') : std::strrchr(text, ':');
}
