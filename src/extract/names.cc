// extract/names.cc: member names and output paths.

#include "extract/names.h"

#include <cstring>
#include <initializer_list>

void CopyEntryName(char* out, const char* name, uint32_t length) {
    if (length > kMaxPath) length = kMaxPath;
    std::memcpy(out, name, length);
    out[length] = '\0';
    for (uint32_t i = 0; i < length; ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
}

void ToForwardSlashes(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\\') *text = '/';
    }
}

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
