// Damaged and hostile archives with the archive error each must end in. Each
// maker puts `prefix` in front (a stub, or nothing) with every stored position
// counting from the start of the whole file, so the same table runs in-process
// and through the real stub.
#pragma once

#include <string>

#include "zip_builder.h"

namespace testzip {

struct Damage {
    const char* name;
    int error;  // archive error number
    std::string (*make)(const std::string& prefix);
    bool behindStub;  // still this error with a program in front
};

// The end record sits in the last 22 bytes of what these makers build.
inline void PatchEnd(std::string& s, size_t field, uint32_t value) {
    size_t at = s.size() - 22 + field;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string TooSmall(const std::string&) { return std::string(21, 'P'); }
inline std::string NoSignature(const std::string& prefix) { return prefix + std::string(5000, 'z'); }
inline std::string CutBeforeTheEndRecord(const std::string& prefix) {
    std::string s = Build({{.name = "A", .data = std::string(3000, 'a')}}, "", prefix).bytes;
    return s.substr(0, s.size() - 30);
}
inline std::string OneHeaderMissing(const std::string& prefix) {
    return Build({{.name = "A", .data = "1"}, {.name = "B", .data = "2"}}, "", prefix, "", 3).bytes;
}
inline std::string TooManyEntries(const std::string& prefix) {
    return Build({{.name = "A", .data = "1"}}, "", prefix, "", 16384).bytes;
}
inline std::string DirectoryPastTheEnd(const std::string& prefix) {
    std::string s = Build({{.name = "A", .data = "1"}}, "", prefix).bytes;
    PatchEnd(s, 16, 0x40000000);  // central-directory offset far past the end of the file
    return s;
}
inline std::string DirectoryLongerThanTheFile(const std::string& prefix) {
    std::string s = Build({{.name = "A", .data = "1"}}, "", prefix).bytes;
    PatchEnd(s, 12, 0x10000000);  // 256 MB of directory
    return s;
}
inline std::string HeaderLengthsRunPastTheDirectory(const std::string& prefix) {
    Built b = Build({{.name = "A", .data = "1"}}, "", prefix);
    b.bytes[b.directoryOffset + 30] = '\xFF';  // extra field length
    b.bytes[b.directoryOffset + 31] = '\xFF';
    return b.bytes;
}
inline std::string Zip64Locator(const std::string& prefix) {
    Built b = Build({{.name = "A", .data = "1"}}, "", prefix);
    std::string locator;
    Put32(locator, 0x07064B50);
    locator += std::string(16, '\0');
    std::string end = b.bytes.substr(b.bytes.size() - 22);
    for (int i = 16; i < 20; ++i) end[i] = '\xFF';  // the offset lives in the 64-bit record
    return b.bytes.substr(0, b.bytes.size() - 22) + locator + end;
}

inline Built OneMember(const std::string& prefix) { return Build({{.name = "A", .data = "1"}}, "", prefix); }
// The end record's own values would do, but it sends the reader to a Zip64
// end record: one that is not there is damage, not taken as a hint.
inline std::string Zip64LocatorPastTheEnd(const std::string& prefix) {
    return WithZip64End(OneMember(prefix), {1, 47, prefix.size() + 32, 44, int64_t(1) << 40, true});
}
inline std::string Zip64EndRecordTooShort(const std::string& prefix) {
    return WithZip64End(OneMember(prefix), {1, 47, prefix.size() + 32, 40, 0, true});
}
inline std::string Zip64DirectorySizeOverflows(const std::string& prefix) {
    return WithZip64End(OneMember(prefix), {1, ~uint64_t(0) - 40, prefix.size() + 32});
}
// Cut to 32 bits the count would be 1, the one entry there is.
inline std::string Zip64EntryCountPast32Bits(const std::string& prefix) {
    return WithZip64End(OneMember(prefix), {(uint64_t(1) << 32) + 1, 47, prefix.size() + 32});
}
// A central header whose compressed size is all ones: its Zip64 block must
// hold 8 bytes, not 4.
inline std::string CentralZip64BlockTooShort(const std::string& prefix) {
    Built b = Build({{.name = "A", .data = "1", .centralExtra = std::string("\x01\x00\x04\x00\x01\x00\x00\x00", 8)}},
                    "", prefix);
    Patch(b.bytes, b.centralOffsets[0] + 20, 0xFFFFFFFF);
    return b.bytes;
}
// A compressed size that overflows when added to the member's offset.
inline std::string Zip64SizeOverflowsTheOffset(const std::string& prefix) {
    Built b = Build({{.name = "A", .data = "1", .centralExtra = Zip64Block({~uint64_t(0) - 20})}},
                    "", prefix);
    Patch(b.bytes, b.centralOffsets[0] + 20, 0xFFFFFFFF);
    return b.bytes;
}

// The program in front is never searched for an end record, whatever its own
// bytes hold.
inline const Damage kDamage[] = {
    {"21-byte file", 151, TooSmall, false},
    {"no end record anywhere", 152, NoSignature, true},
    {"cut before its end record", 152, CutBeforeTheEndRecord, true},
    {"one header fewer than announced", 152, OneHeaderMissing, true},
    {"16384 entries", 155, TooManyEntries, true},
    {"directory offset past the end", 150, DirectoryPastTheEnd, true},
    {"directory longer than the file", 153, DirectoryLongerThanTheFile, true},
    {"header lengths run past the directory", 152, HeaderLengthsRunPastTheDirectory, true},
    {"Zip64 locator pointing at no Zip64 end record", 150, Zip64Locator, true},
    {"Zip64 locator pointing past the end of the file", 150, Zip64LocatorPastTheEnd, true},
    {"Zip64 end record too short", 150, Zip64EndRecordTooShort, true},
    {"Zip64 directory size overflowing its offset", 150, Zip64DirectorySizeOverflows, true},
    {"Zip64 entry count past 32 bits", 155, Zip64EntryCountPast32Bits, true},
    {"central Zip64 block too short", 152, CentralZip64BlockTooShort, true},
    {"Zip64 size overflowing the member's offset", 154, Zip64SizeOverflowsTheOffset, true},
};

}  // namespace testzip
