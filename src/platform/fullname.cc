// The full name of a file: the absolute path with links resolved.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

uint32_t OsQueryFullName(const char* path, char* out, uint32_t size) {
    if (size == 0) return 1;
    char resolved[PATH_MAX];
    if (path == nullptr || realpath(path, resolved) == nullptr) return 1;
    size_t n = std::strlen(resolved);
    if (n >= size) return 1;
    std::memcpy(out, resolved, n + 1);
    return 0;
}
