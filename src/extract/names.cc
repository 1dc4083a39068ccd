// extract/names.cc: member names and output paths.

#include "extract/names.h"

#include <cstring>
#include <initializer_list>

#include "archive/entry_name.h"
#include "archive/zipentry.h"

// A name longer than kMaxPath is cut at that byte count with no regard for character boundaries,
// so out must hold kMaxPath plus one bytes for the terminator.
void CopyEntryName(char* out, const char* name, uint32_t length) {
    if (length > kMaxPath) length = kMaxPath;
    std::memcpy(out, name, length);
    out[length] = '\0';
    for (uint32_t i = 0; i < length; ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
}

namespace {

EntryName ConvertName(const ZipEntry* e, char* out) {
    return EntryNameToUtf8(reinterpret_cast<const uint8_t*>(e->Name()), e->NameLength(), e->Flags(),
                           e->HostSystem(), e->Extra(), e->ExtraLength(), out, kPathSize);
}

}  // namespace

// Slashes are swapped only within the converted length; the result is false when the conversion
// had to cut the name.
bool CopyConvertedName(char* out, const ZipEntry* e) {
    EntryName name = ConvertName(e, out);
    // In UTF-8 a '\' is never part of a longer character.
    for (uint32_t i = 0; i < name.length; ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
    return !name.cut;
}

uint32_t ShownNameWidth(const ZipEntry* e) {
    char text[kPathSize];
    EntryName name = ConvertName(e, text);
    // Stored names count bytes; converted ones count only bytes that do not start with binary 10
    // (UTF-8 continuation bytes), so "é" (C3 A9) counts one.
    if (name.origin == NameOrigin::kAsStored) return e->NameLength();
    uint32_t width = 0;
    for (uint32_t i = 0; i < name.length; ++i) width += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
    return width;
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
        // The room shrinks as parts are added: if a fills all kMaxPath bytes, b gets no bytes at
        // all.
        if (length > kMaxPath - used) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(part);
            length = IsValidUtf8(bytes, length) ? Utf8CutLength(part, length, kMaxPath - used)
                                                : kMaxPath - used;
        }
        std::memmove(out + used, part, length);
        used += length;
    }
    out[used] = '\0';
}
