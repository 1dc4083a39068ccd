// Member names as UTF-8.
//
// The ZIP format leaves a name's character set to the archiver that wrote it:
// general-purpose flag bit 11 says UTF-8; without it the format's note says
// code page 437, which is what archivers on DOS, OS/2 and Windows wrote, while
// Unix archivers wrote whatever bytes the file system held (mostly UTF-8
// already). Info-ZIP's answer for old readers is a second, UTF-8 copy of the
// name in extra field 0x7075, tied to the stored name by its CRC-32, so a tool
// that renames the entry without knowing the field leaves a field that no
// longer matches and is ignored.
#include "archive/entry_name.h"

#include <cstring>

#include "codec/bytes.h"
#include "codec/crc32.h"

namespace {

constexpr uint16_t kFlagUtf8 = 0x0800;  // general-purpose flag bit 11
constexpr uint16_t kUnicodePathId = 0x7075;
// Unicode Path block after its 4-byte header: version (1 byte, 1), CRC-32 of
// the stored name (4 bytes), then the UTF-8 name to the end of the block.
constexpr uint8_t kUnicodePathVersion = 1;
constexpr uint32_t kUnicodePathFixed = 5;

// Code page 437, bytes 0x80 to 0xFF. Below 0x80 the page is ASCII (the
// pictures DOS showed for control bytes are not names anyone typed).
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Bytes in the sequence a lead byte starts, or 0 for a byte that starts none
// (a continuation byte, 0xC0/0xC1 which could only start overlong forms, and
// 0xF5 up, past U+10FFFF).
uint32_t SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Encodes a code point below U+10000 into out; answers the byte count.
uint32_t EncodeUtf8(uint16_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

bool HasHighByte(const uint8_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] >= 0x80) return true;
    }
    return false;
}

}  // namespace

bool HostUsesCp437(uint8_t hostSystem) {
    return hostSystem == 0 || hostSystem == 6 || hostSystem == 10 || hostSystem == 14;
}

uint16_t Cp437ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : kCp437High[byte - 0x80]; }

bool IsValidUtf8(const uint8_t* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        const uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const uint32_t n = SequenceLength(lead);
        if (n == 0 || n > length - i) return false;
        // The second byte's range rules out the overlong three- and four-byte
        // forms (E0, F0), the surrogates (ED) and what lies past U+10FFFF (F4).
        uint8_t low = 0x80, high = 0xBF;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        if (text[i + 1] < low || text[i + 1] > high) return false;
        for (uint32_t k = 2; k < n; ++k) {
            if (!IsContinuation(text[i + k])) return false;
        }
        i += n;
    }
    return true;
}

size_t Utf8CutLength(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    // The first byte left out is t[limit]. When it continues a sequence whose
    // lead lies at most three bytes back, the cut moves to that lead.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && IsContinuation(t[start])) --start;
    if (start < limit && start + SequenceLength(t[start]) > limit) return start;
    return limit;
}

const uint8_t* FindUnicodePath(const uint8_t* extra, uint32_t extraLength, const uint8_t* raw,
                               uint32_t rawLength, uint32_t* length) {
    bool haveCrc = false;
    uint32_t rawCrc = 0;
    const uint8_t* block = extra;
    uint32_t left = extra != nullptr ? extraLength : 0;
    while (left >= 4) {
        const uint32_t id = LoadLe16(block);
        const uint32_t size = LoadLe16(block + 2);
        if (size > left - 4) break;  // a block that claims more than is left ends the walk
        if (id == kUnicodePathId && size > kUnicodePathFixed && block[4] == kUnicodePathVersion) {
            if (!haveCrc) {
                rawCrc = ~CrcUpdate(raw, rawLength, 0xFFFFFFFF);
                haveCrc = true;
            }
            const uint8_t* text = block + 4 + kUnicodePathFixed;
            const uint32_t n = size - kUnicodePathFixed;
            if (LoadLe32(block + 5) == rawCrc && std::memchr(text, 0, n) == nullptr &&
                IsValidUtf8(text, n)) {
                *length = n;
                return text;
            }
        }
        block += 4 + size;
        left -= 4 + size;
    }
    return nullptr;
}

EntryName EntryNameToUtf8(const uint8_t* raw, uint32_t rawLength, uint16_t flags, uint8_t hostSystem,
                          const uint8_t* extra, uint32_t extraLength, char* out, uint32_t capacity) {
    EntryName r{0, false, NameOrigin::kAsStored};
    const uint8_t* text = raw;
    uint32_t length = rawLength;
    uint32_t fieldLength = 0;
    if (flags & kFlagUtf8) {
        r.origin = NameOrigin::kUtf8Flag;
    } else if (const uint8_t* field = FindUnicodePath(extra, extraLength, raw, rawLength, &fieldLength)) {
        r.origin = NameOrigin::kUnicodePath;
        text = field;
        length = fieldLength;
    } else if (HostUsesCp437(hostSystem) && HasHighByte(raw, rawLength)) {
        r.origin = NameOrigin::kCp437;
    }
    if (capacity == 0) {
        r.cut = length > 0;
        return r;
    }
    uint8_t* put = reinterpret_cast<uint8_t*>(out);
    const uint32_t room = capacity - 1;

    if (r.origin == NameOrigin::kCp437) {
        // Character by character, so a name that does not fit ends on a whole one.
        for (uint32_t i = 0; i < rawLength; ++i) {
            uint8_t bytes[3];
            const uint32_t n = EncodeUtf8(Cp437ToUnicode(raw[i]), bytes);
            if (n > room - r.length) {
                r.cut = true;
                break;
            }
            std::memcpy(put + r.length, bytes, n);
            r.length += n;
        }
    } else {
        uint32_t keep = length;
        if (length > room) {
            r.cut = true;
            keep = IsValidUtf8(text, length)
                       ? static_cast<uint32_t>(Utf8CutLength(reinterpret_cast<const char*>(text), length, room))
                       : room;
        }
        if (keep > 0) std::memcpy(put, text, keep);
        r.length = keep;
    }
    put[r.length] = '\0';
    return r;
}
