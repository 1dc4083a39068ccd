// extract/links.cc: members that are symbolic links.

#include "extract/links.h"

#include <cstring>

#include "archive/zipentry.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeLink = 0120000;

// Calls step(component, length) for every component of a '/'-separated text
// but the empty ones and "."; stops and answers false when step does.
template <typename Step>
bool ForEachComponent(const char* text, Step step) {
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!(length == 0 || (length == 1 && p[0] == '.')) && !step(p, length)) return false;
        if (end == nullptr) return true;
        p = end + 1;
    }
}

bool IsParentStep(const char* p, size_t length) { return length == 2 && p[0] == '.' && p[1] == '.'; }

}  // namespace

bool IsLinkEntry(const ZipEntry* e) {
    const uint32_t attributes = e->FileAttributes();
    return e->HostSystem() == kUnixHost && (attributes & kAttrVolumeLabel) == 0 &&
           ((attributes >> 16) & kModeTypeMask) == kModeLink;
}

bool LinkStaysInside(const char* target, const char* name) {
    if (target[0] == '\0' || target[0] == '/') return false;
    // The link's folder lies as many levels below the directory as its name
    // has folders.
    long level = -1;
    ForEachComponent(name, [&](const char* p, size_t length) {
        level += IsParentStep(p, length) ? -1 : 1;
        return true;
    });
    if (level < 0) return false;  // a name that is no place below the directory
    return ForEachComponent(target, [&](const char* p, size_t length) {
        level += IsParentStep(p, length) ? -1 : 1;
        return level >= 0;
    });
}
