// Short names: a purely textual 8.3 conversion of a relative '/' name,
// component by component, for targets on FAT volumes.
#include "extract/shortname.h"

#include <cstdio>
#include <cstring>

#include "archive/entry_name.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kBaseKept = 8;
constexpr uint32_t kExtensionKept = 4;  // the dot and three characters

// Characters FAT refuses that survive the cut; each becomes '!'.
bool IsRefused(char c) { return c != '\0' && std::strchr("[]:;=,", c) != nullptr; }

// Converts one component (length bytes, no '/') and appends it to out at
// *used, never past out's last byte.
void AppendShortComponent(const char* component, uint32_t length, char* out, uint32_t* used) {
    char part[kPathSize];
    uint32_t n = length < kMaxPath ? length : kMaxPath;
    for (uint32_t i = 0; i < n; ++i) part[i] = component[i] == ' ' ? '_' : component[i];

    uint32_t firstDot = n;
    uint32_t lastDot = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (part[i] == '.') {
            if (firstDot == n) firstDot = i;
            lastDot = i;
        }
    }
    // The base and the extension keep as many bytes as the 8.3 form has
    // room for; in a UTF-8 name only whole characters.
    const bool utf8 = IsValidUtf8(reinterpret_cast<const uint8_t*>(component), n);
    auto keep = [&](uint32_t from, uint32_t to, uint32_t limit) -> uint32_t {
        uint32_t length = to - from;
        if (length <= limit) return length;
        return utf8 ? static_cast<uint32_t>(Utf8CutLength(part + from, length, limit)) : limit;
    };
    char shortPart[kBaseKept + kExtensionKept];
    uint32_t k = 0;
    const uint32_t base = keep(0, firstDot, kBaseKept);
    for (uint32_t i = 0; i < base; ++i) shortPart[k++] = part[i];
    const uint32_t extension = keep(lastDot, n, kExtensionKept);
    for (uint32_t i = lastDot; i < lastDot + extension; ++i) shortPart[k++] = part[i];

    const uint32_t room = kMaxPath - *used;
    if (k > room) k = utf8 ? static_cast<uint32_t>(Utf8CutLength(shortPart, k, room)) : room;
    for (uint32_t i = 0; i < k; ++i) {
        out[(*used)++] = IsRefused(shortPart[i]) ? '!' : shortPart[i];
    }
}

}  // namespace

void ToShortName(const char* name, char* out) {
    uint32_t used = 0;
    const char* component = name;
    // The first character never separates: a leading '/' stays in the first
    // component (and is refused later as an absolute path).
    const char* p = name[0] != '\0' ? name + 1 : name;
    for (;; ++p) {
        if (*p == '/' || *p == '\0') {
            AppendShortComponent(component, static_cast<uint32_t>(p - component), out, &used);
            if (*p == '\0') break;
            if (used < kMaxPath) out[used++] = '/';
            component = p + 1;
        }
    }
    out[used] = '\0';
    for (uint32_t i = 0; i < used; ++i) {
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
}

void ShortNameCache::ShortNameIfFat(uint32_t nameType, const char* destination, char* name) {
    bool convert = false;
    if (nameType == kNameShort) {
        convert = true;
    } else if (nameType == kNameAuto) {
        // Only a file system that calls itself exactly "FAT"; one that cannot
        // be queried keeps the long names.
        const char* where = (destination != nullptr && destination[0] != '\0') ? destination : nullptr;
        const char* key = where != nullptr ? where : "";
        if (!known_ || std::strncmp(lastDestination_, key, sizeof lastDestination_) != 0) {
            char system[32];
            lastIsFat_ = Os().FileSystemName(where, system) == 0 && std::strcmp(system, "FAT") == 0;
            std::snprintf(lastDestination_, sizeof lastDestination_, "%s", key);
            known_ = std::strlen(key) < sizeof lastDestination_;
        }
        convert = lastIsFat_;
    }
    if (!convert) return;
    char shortName[kPathSize];
    ToShortName(name, shortName);
    std::memcpy(name, shortName, std::strlen(shortName) + 1);
}
