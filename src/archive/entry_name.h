// archive/entry_name.h: a member's name as UTF-8, the way the person who made
// the archive wrote it. A name is UTF-8 when the entry says so (flag bit 11);
// otherwise an Info-ZIP Unicode Path extra field that still belongs to the
// stored name gives it; otherwise a name from a DOS, OS/2 or Windows host is
// code page 437 and is converted; any other name stays byte for byte.
// Pure functions on borrowed bytes: nothing here allocates, prints or keeps a
// pointer past the call.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the text written by EntryNameToUtf8 came from.
enum class NameOrigin : uint8_t {
    kAsStored,     // the stored bytes, unchanged (Unix and other hosts, plain ASCII)
    kUtf8Flag,     // the stored bytes, marked UTF-8 by flag bit 11
    kUnicodePath,  // the Unicode Path extra field (0x7075)
    kCp437,        // the stored bytes converted from code page 437
};

struct EntryName {
    uint32_t length;    // bytes written before the terminating NUL
    bool cut;           // the whole name did not fit in the buffer
    NameOrigin origin;
};

// Writes the name of an entry into out[0..capacity-1], NUL-terminated, so at
// most capacity - 1 bytes of text (paths here live in 260-byte buffers).
//   raw, rawLength      the name as stored in the header
//   flags               the general-purpose flags
//   hostSystem          the high byte of "version made by"
//   extra, extraLength  the header's extra field (may be null when empty)
// A converted name may need more bytes than the stored one. A name that is
// valid UTF-8 and does not fit is cut at the last whole character that fits;
// one that is not valid UTF-8 is cut after capacity - 1 bytes, as stored.
// The text may hold '\\' separators and NUL bytes exactly where the stored
// name does; making it a path is the caller's work. capacity 0 writes nothing.
EntryName EntryNameToUtf8(const uint8_t* raw, uint32_t rawLength, uint16_t flags, uint8_t hostSystem,
                          const uint8_t* extra, uint32_t extraLength, char* out, uint32_t capacity);

// True for the hosts whose archivers store names in code page 437: MS-DOS
// and FAT (0), OS/2 HPFS (6), Windows NTFS (10), VFAT (14).
bool HostUsesCp437(uint8_t hostSystem);

// The Unicode code point of a code page 437 byte; bytes below 0x80 are ASCII.
uint16_t Cp437ToUnicode(uint8_t byte);

// Finds the first Unicode Path extra field (0x7075) of version 1 whose CRC-32
// matches raw[0..rawLength-1] and whose text is non-empty valid UTF-8 without
// NUL bytes. Answers a pointer to that text inside extra and its length in
// *length, or null. Every block's length is checked against what is left of
// the field: nothing outside extra[0..extraLength-1] is read.
const uint8_t* FindUnicodePath(const uint8_t* extra, uint32_t extraLength, const uint8_t* raw,
                               uint32_t rawLength, uint32_t* length);

// True when text[0..length-1] is well-formed UTF-8: no overlong forms, no
// surrogates, nothing past U+10FFFF, no sequence cut short.
bool IsValidUtf8(const uint8_t* text, size_t length);

// The length of text[0..length-1] cut to at most limit bytes without
// splitting a character: when the cut would fall inside a multi-byte
// sequence, it moves back to that sequence's first byte. Bytes that belong to
// no sequence (text that is not UTF-8) are cut where the limit falls.
size_t Utf8CutLength(const char* text, size_t length, size_t limit);
