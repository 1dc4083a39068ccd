// Member names as UTF-8: which source wins, code page 437 against Python's
// codec, cutting on whole characters, and extra fields that lie about their
// lengths. Names, extra fields and output buffers live in exact-size heap
// blocks so ASan sees any read or write past them.

#include "archive/entry_name.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/bytes.h"
#include "support.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

// Runs the script with python3 found through env and answers its standard output. A nonzero exit
// fails the test, with standard error in the message, but the output is still returned.
std::string RunPython(const std::string& script) {
    RunResult r = RunProgram("/usr/bin/env", {"python3", "-c", script});
    EXPECT_EQ(0, r.exitCode) << r.err;
    return r.out;
}

// Two lowercase hex digits per byte, high nibble first, so the byte 0xC3 gives "c3". Failure
// messages can then show names that are not printable.
std::string Hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// Joins n copies of s. An n of zero or less answers an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// An extra-field block: id, length, data.
std::string Block(uint16_t id, const std::string& data) {
    // A four-byte header, the id and then the data's length, each stored as 16 bits little-endian,
    // followed by the data itself.
    std::string b(4, '\0');
    StoreLe16(b.data(), id);
    StoreLe16(b.data() + 2, static_cast<uint16_t>(data.size()));
    return b + data;
}

// A Unicode Path block for the stored name `forName`, CRC from zlib.
std::string UnicodePath(const std::string& forName, const std::string& utf8, uint8_t version = 1) {
    // The data is one version byte, then the zlib CRC-32 of the stored name (starting from 0) as
    // 32 bits little-endian, then the UTF-8 text. The cases below show a name with a different CRC
    // ("old.txt") and a version 2 field both falling back to the stored name.
    std::string data(5, '\0');
    data[0] = static_cast<char>(version);
    StoreLe32(data.data() + 1, static_cast<uint32_t>(
                                   crc32(0, reinterpret_cast<const Bytef*>(forName.data()),
                                         static_cast<uInt>(forName.size()))));
    return Block(0x7075, data + utf8);
}

// The text copied out of the output buffer, kept beside the returned length, cut flag and origin.
struct Converted {
    std::string text;
    EntryName name;
};

Converted Convert(const std::string& raw, uint16_t flags, uint8_t host, const std::string& extra,
                  uint32_t capacity) {
    // Copies into vectors so the name, the extra field and the output each occupy a heap block of
    // exactly their size. A conversion that reads or writes one byte too many then lands outside
    // its block.
    std::vector<uint8_t> rawCopy(raw.begin(), raw.end());
    std::vector<uint8_t> extraCopy(extra.begin(), extra.end());
    std::vector<char> out(capacity);
    Converted c;
    c.name = EntryNameToUtf8(rawCopy.data(), static_cast<uint32_t>(rawCopy.size()), flags, host,
                             extraCopy.data(), static_cast<uint32_t>(extraCopy.size()), out.data(),
                             capacity);
    // With capacity 0 there is no byte for a terminator, so out is not indexed and text stays
    // empty. Otherwise the NUL must sit right after the reported length. For example, capacity 1
    // gives length 0 and out[0] == '\0'.
    if (capacity > 0) {
        EXPECT_EQ('\0', out[c.name.length]);
        c.text.assign(out.data(), c.name.length);
    }
    return c;
}

// Every byte from 0x80 up maps to the code point Python's cp437 codec gives,
// and a name holding every byte but NUL converts to Python's UTF-8 of it.
TEST(EntryName, Cp437MatchesPython) {
    // Python prints the 128 code points separated by spaces, followed by a newline.
    const std::string points = RunPython(
        "print(' '.join(str(ord(c)) for c in bytes(range(128, 256)).decode('cp437')))");
    std::vector<unsigned> want;
    // stoul reports in used how many characters it consumed, and the +1 steps over the separator.
    // After the last number that separator is the newline, so at reaches size and the loop ends.
    for (size_t at = 0; at < points.size();) {
        size_t used = 0;
        want.push_back(static_cast<unsigned>(std::stoul(points.substr(at), &used)));
        at += used + 1;
    }
    // Exactly 128 values, so short or garbled Python output fails here rather than reading past
    // want.
    ASSERT_EQ(128u, want.size());
    for (int b = 0x80; b <= 0xFF; ++b) {
        EXPECT_EQ(want[b - 0x80], Cp437ToUnicode(static_cast<uint8_t>(b))) << "byte " << b;
    }

    // Bytes 1 through 255, NUL left out. Writing through sys.stdout.buffer skips the text layer,
    // so no newline or other bytes are added to the expected UTF-8. It holds 127 ASCII bytes and
    // at most 3 bytes for each of the other 128 characters, at most 511 in all, so 1024 never
    // cuts.
    std::string all;
    for (int b = 1; b <= 0xFF; ++b) all += static_cast<char>(b);
    const std::string utf8 = RunPython(
        "import sys; sys.stdout.buffer.write(bytes(range(1, 256)).decode('cp437').encode())");
    Converted c = Convert(all, 0, 0, "", 1024);
    EXPECT_EQ(utf8, c.text);
    EXPECT_FALSE(c.name.cut);
    EXPECT_EQ(NameOrigin::kCp437, c.name.origin);
}

struct NameCase {
    const char* what;
    std::string raw;
    uint16_t flags;
    uint8_t host;
    std::string extra;
    uint32_t capacity;
    std::string want;
    bool cut;
    NameOrigin origin;
};

// Each case gives the stored name, general-purpose flags, host byte, extra field and output
// capacity. It also gives the expected text, cut flag and origin.
TEST(EntryName, SourcesAndCuts) {
    using O = NameOrigin;
    const std::string resumeCp437 = "R\x82sum\x82.txt";
    const std::string resumeUtf8 = "R\xC3\xA9sum\xC3\xA9.txt";
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt
    const std::string shade = "\xE2\x96\x91";                       // U+2591, CP437 0xB0
    // Capacity 260 leaves 259 bytes for text. 'a' plus 86 three-byte shades is exactly 259 bytes.
    // 100 shades keep 86, since 87 would need 261 bytes. 200 two-byte characters keep 129 (258
    // bytes). Capacity 6 leaves 5 bytes, enough for one three-byte character only. A field cut to
    // 12 bytes still announces 5 + 10 bytes of data, and one cut to 7 holds only 3 of its 5 header
    // bytes.
    const NameCase kCases[] = {
        // Which source gives the name.
        {"ASCII from DOS", "DIR\\README.TXT", 0, 0, "", 260, "DIR\\README.TXT", false, O::kAsStored},
        {"DOS: code page 437", resumeCp437, 0, 0, "", 260, resumeUtf8, false, O::kCp437},
        {"OS/2 HPFS", "\xB0\xE1.x", 0, 6, "", 260, shade + "\xC3\x9F.x", false, O::kCp437},
        {"Windows NTFS", resumeCp437, 0, 10, "", 260, resumeUtf8, false, O::kCp437},
        {"VFAT", resumeCp437, 0, 14, "", 260, resumeUtf8, false, O::kCp437},
        {"Unix: bytes kept", "R\xE9sum\xE9", 0, 3, "", 260, "R\xE9sum\xE9", false, O::kAsStored},
        {"Macintosh: bytes kept", resumeUtf8, 0, 7, "", 260, resumeUtf8, false, O::kAsStored},
        {"flag 11 on a DOS entry", resumeUtf8, 0x0800, 0, "", 260, resumeUtf8, false, O::kUtf8Flag},
        {"flag 11, not UTF-8", "\xFF\xFE", 0x0800, 0, "", 260, "\xFF\xFE", false, O::kUtf8Flag},
        {"flag 11 before the field", resumeUtf8, 0x0800, 0, UnicodePath(resumeUtf8, japanese), 260,
         resumeUtf8, false, O::kUtf8Flag},
        // The Unicode Path field.
        {"field for the name", "??.txt", 0, 0, UnicodePath("??.txt", japanese), 260, japanese, false,
         O::kUnicodePath},
        {"field on a Unix entry", "x.txt", 0, 3, UnicodePath("x.txt", japanese), 260, japanese, false,
         O::kUnicodePath},
        {"field after another block", resumeCp437, 0, 0,
         Block(0x5455, "\x01\x00\x00\x00\x00") + UnicodePath(resumeCp437, japanese), 260, japanese,
         false, O::kUnicodePath},
        {"field of a renamed entry", resumeCp437, 0, 0, UnicodePath("old.txt", japanese), 260,
         resumeUtf8, false, O::kCp437},
        {"field of version 2", resumeCp437, 0, 0, UnicodePath(resumeCp437, japanese, 2), 260,
         resumeUtf8, false, O::kCp437},
        {"field with no text", resumeCp437, 0, 0, UnicodePath(resumeCp437, ""), 260, resumeUtf8, false,
         O::kCp437},
        {"field not UTF-8", resumeCp437, 0, 0, UnicodePath(resumeCp437, "\xC3(x"), 260, resumeUtf8,
         false, O::kCp437},
        {"field holding a NUL", resumeCp437, 0, 0, UnicodePath(resumeCp437, std::string("a\0b", 3)), 260,
         resumeUtf8, false, O::kCp437},
        {"field longer than the extra field", resumeCp437, 0, 0,
         UnicodePath(resumeCp437, japanese).substr(0, 12), 260, resumeUtf8, false, O::kCp437},
        {"field cut in its header", resumeCp437, 0, 0, UnicodePath(resumeCp437, japanese).substr(0, 7),
         260, resumeUtf8, false, O::kCp437},
        // Names that do not fit: 259 bytes of text in 260.
        {"converted name fits exactly", "a" + Repeat("\xB0", 86), 0, 0, "", 260,
         "a" + Repeat(shade, 86), false, O::kCp437},
        {"converted name cut on a character", Repeat("\xB0", 100), 0, 0, "", 260, Repeat(shade, 86), true,
         O::kCp437},
        {"UTF-8 name cut on a character", Repeat("\xC3\xA9", 200), 0x0800, 3, "", 260,
         Repeat("\xC3\xA9", 129), true, O::kUtf8Flag},
        {"field cut on a character", "x", 0, 3, UnicodePath("x", Repeat(japanese, 4)), 6,
         "\xE6\x97\xA5", true, O::kUnicodePath},
        {"bytes that are not UTF-8 cut as stored", Repeat("\xE9", 300), 0, 3, "", 260,
         Repeat("\xE9", 259), true, O::kAsStored},
        {"room for the NUL only", resumeCp437, 0, 0, "", 1, "", true, O::kCp437},
        {"no room at all", "a", 0, 3, "", 0, "", true, O::kAsStored},
    };
    // Besides the text, the reported length must equal the expected text's byte count, and the cut
    // flag and origin must match.
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Converted got = Convert(c.raw, c.flags, c.host, c.extra, c.capacity);
        EXPECT_EQ(c.want, got.text);
        EXPECT_EQ(c.want.size(), got.name.length);
        EXPECT_EQ(c.cut, got.name.cut);
        EXPECT_EQ(c.origin, got.name.origin);
    }
}

// The cases sit on each boundary: the lowest and highest value of each sequence length, overlong
// forms one step below those, the surrogate range and the byte just before it, values past
// U+10FFFF, and sequences cut short or broken by a byte that is not a continuation.
TEST(EntryName, ValidUtf8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case kCases[] = {
        {"", true},
        {std::string("plain\0ascii", 11), true},
        {"\xC2\x80\xDF\xBF", true},                // U+0080, U+07FF
        {"\xE0\xA0\x80\xEF\xBF\xBF", true},        // U+0800, U+FFFF
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},  // U+10000, U+10FFFF
        {"\xC0\xAF", false},                       // overlong '/'
        {"\xC1\xBF", false},                       // overlong
        {"\xE0\x9F\xBF", false},                   // overlong three bytes
        {"\xF0\x8F\xBF\xBF", false},               // overlong four bytes
        {"\xED\xA0\x80", false},                   // surrogate U+D800
        {"\xED\x9F\xBF", true},                    // U+D7FF, just below
        {"\xF4\x90\x80\x80", false},               // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                           // continuation with no lead
        {"a\xC3", false},                          // cut short at the end
        {"\xE2\x96", false},
        {"\xE2\x28\xA1", false},                   // second byte not a continuation
        {"\xF0\x90\x80\x28", false},               // last byte not a continuation
        {"\xFF", false},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        // The exact-size vector puts the end of the text at the end of a heap block. Hex shows the
        // failing bytes.
        EXPECT_EQ(c.valid, IsValidUtf8(bytes.data(), bytes.size())) << Hex(c.text);
    }
}

// Utf8CutLength answers how many bytes, at most limit, can be kept without splitting a sequence.
// For "a" + shade + "b" with limit 3, the cut falls after the shade's second byte, so only the 1
// byte before the shade's lead is kept. With limit 4 the shade is whole and 4 bytes are kept.
TEST(EntryName, CutOnCharacter) {
    struct Case {
        std::string text;
        size_t limit;
        size_t want;
    };
    const std::string e = "\xC3\xA9";           // two bytes
    const std::string shade = "\xE2\x96\x91";   // three
    const std::string clef = "\xF0\x9D\x84\x9E";  // four
    const Case kCases[] = {
        {"abc", 5, 3},
        {"abcdef", 3, 3},
        {"ab" + e, 3, 2},           // inside the second byte of two
        {"ab" + e, 4, 4},
        {"a" + shade + "b", 2, 1},  // every point inside three bytes
        {"a" + shade + "b", 3, 1},
        {"a" + shade + "b", 4, 4},
        {clef + "x", 1, 0},
        {clef + "x", 3, 0},
        {clef + "x", 4, 4},
        {e + e, 0, 0},
        {"abcd\x80\x80\x80\x80", 6, 6},  // stray continuation bytes: no sequence to keep whole
        {"ab\xC3\x80\x80", 4, 4},         // a lead whose sequence ends before the cut
    };
    // The message gives the limit and the text's length, since the same text appears with several
    // limits.
    for (const Case& c : kCases) {
        EXPECT_EQ(c.want, Utf8CutLength(c.text.data(), c.text.size(), c.limit))
            << "limit " << c.limit << " of " << c.text.size() << " bytes";
    }
}

}  // namespace
