// A tiny writer of ZIP archives for tests: stored members, any names, extra
// fields and comments, with every field reachable so a test can damage one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testzip {

inline void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

inline uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

struct Member {
    std::string name{};
    std::string data{};
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dateTime = 0x2B210000;  // 1 Sep 2001, 00:00:00
    uint32_t external = 0x20;
    uint16_t internal = 0;
    uint16_t versionMadeBy = 20;     // host 0
    uint16_t versionNeeded = 20;
    std::string centralExtra{};
    std::string localExtra{};
    std::string comment{};
    bool zeroLocalCrc = false;       // a local header with crc 0 (data descriptor style)
    uint32_t crcOverride = 0;
    bool overrideCrc = false;
    bool noDescriptor = false;       // bit 3 set, but no data descriptor written
};

struct Built {
    std::string bytes;
    uint32_t directoryOffset = 0;
    uint32_t directorySize = 0;
    std::vector<uint32_t> localOffsets{};
    std::vector<uint32_t> centralOffsets{};
};

// Stores a little-endian value of `width` bytes at `at`.
inline void Patch(std::string& s, size_t at, uint32_t value, int width = 4) {
    for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Lays out local headers and data (and a data descriptor where bit 3 says
// one follows), then the central directory, then the end record. `prefix`
// comes first (offsets count from the start of the file). `between` is
// inserted between central headers (garbage); entriesOverride, when not
// negative, replaces the announced entry count.
inline Built Build(const std::vector<Member>& members, const std::string& archiveComment = "",
                   const std::string& prefix = "", const std::string& between = "",
                   long entriesOverride = -1) {
    Built b;
    std::string& out = b.bytes;
    out = prefix;
    std::vector<uint32_t> offsets;
    for (const Member& m : members) {
        uint32_t crc = m.overrideCrc ? m.crcOverride : Crc32(m.data);
        offsets.push_back(static_cast<uint32_t>(out.size()));
        Put32(out, 0x04034B50);
        Put16(out, m.versionNeeded);
        Put16(out, m.flags);
        Put16(out, m.method);
        Put32(out, m.dateTime);
        Put32(out, m.zeroLocalCrc ? 0 : crc);
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put16(out, static_cast<uint32_t>(m.name.size()));
        Put16(out, static_cast<uint32_t>(m.localExtra.size()));
        out += m.name;
        out += m.localExtra;
        out += m.data;
        if ((m.flags & 8) != 0 && !m.noDescriptor) {  // signature, crc, both sizes
            Put32(out, 0x08074B50);
            Put32(out, crc);
            Put32(out, static_cast<uint32_t>(m.data.size()));
            Put32(out, static_cast<uint32_t>(m.data.size()));
        }
    }
    b.directoryOffset = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        uint32_t crc = m.overrideCrc ? m.crcOverride : Crc32(m.data);
        if (i != 0) out += between;
        b.centralOffsets.push_back(static_cast<uint32_t>(out.size()));
        Put32(out, 0x02014B50);
        Put16(out, m.versionMadeBy);
        Put16(out, m.versionNeeded);
        Put16(out, m.flags);
        Put16(out, m.method);
        Put32(out, m.dateTime);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put16(out, static_cast<uint32_t>(m.name.size()));
        Put16(out, static_cast<uint32_t>(m.centralExtra.size()));
        Put16(out, static_cast<uint32_t>(m.comment.size()));
        Put16(out, 0);
        Put16(out, m.internal);
        Put32(out, m.external);
        Put32(out, offsets[i]);
        out += m.name;
        out += m.centralExtra;
        out += m.comment;
    }
    b.directorySize = static_cast<uint32_t>(out.size()) - b.directoryOffset;
    b.localOffsets = offsets;
    uint32_t count = entriesOverride >= 0 ? static_cast<uint32_t>(entriesOverride)
                                          : static_cast<uint32_t>(members.size());
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count);
    Put16(out, count);
    Put32(out, b.directorySize);
    Put32(out, b.directoryOffset);
    Put16(out, static_cast<uint32_t>(archiveComment.size()));
    out += archiveComment;
    return b;
}

inline void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

// A Zip64 extended information block (id 1) holding the values given, 8
// bytes each.
inline std::string Zip64Block(const std::vector<uint64_t>& values) {
    std::string block;
    Put16(block, 1);
    Put16(block, static_cast<uint32_t>(8 * values.size()));
    for (uint64_t v : values) Put64(block, v);
    return block;
}

// What the Zip64 end record and its locator say.
struct Zip64Tail {
    uint64_t entries;
    uint64_t directorySize;
    uint64_t directoryOffset;
    uint64_t recordSize = 44;  // counts what follows its first 12 bytes
    int64_t locatorMoves = 0;  // added to the record's true position in the locator
    // The end record leaves only its disk numbers to the Zip64 end record
    // and holds the count, size and offset of the archive as built.
    bool onlyDisks = false;
};

// The archive with its end record (built without a comment) replaced by a
// Zip64 end record, its locator and an end record that leaves the entry
// count, the directory's size and its offset (or only its disk numbers) to
// the Zip64 end record.
inline std::string WithZip64End(const Built& b, const Zip64Tail& t) {
    std::string out = b.bytes.substr(0, b.bytes.size() - 22);
    const uint64_t recordAt = out.size();
    Put32(out, 0x06064B50);
    Put64(out, t.recordSize);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, t.entries);
    Put64(out, t.entries);
    Put64(out, t.directorySize);
    Put64(out, t.directoryOffset);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, recordAt + static_cast<uint64_t>(t.locatorMoves));
    Put32(out, 1);
    if (t.onlyDisks) {
        out += b.bytes.substr(b.bytes.size() - 22);
        Patch(out, out.size() - 18, 0xFFFFFFFF);
        return out;
    }
    Put32(out, 0x06054B50);
    Put32(out, 0);
    Put16(out, 0xFFFF);
    Put16(out, 0xFFFF);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0xFFFFFFFF);
    Put16(out, 0);
    return out;
}

// The archive's own values in its Zip64 end record.
inline std::string WithZip64End(const Built& b) {
    return WithZip64End(b, {.entries = b.centralOffsets.size(), .directorySize = b.directorySize,
                            .directoryOffset = b.directoryOffset});
}

}  // namespace testzip
