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
    {"64-bit end-record locator", 150, Zip64Locator, true},
};

}  // namespace testzip
