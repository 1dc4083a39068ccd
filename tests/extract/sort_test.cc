// Entry sorting on synthetic central headers built in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "extract/sort.h"

namespace {

// Every field defaults to zero, so designated initializers name only what a row depends on.
struct EntrySpec {
    std::string name;
    uint32_t dateTime = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint32_t disk = 0;
    uint64_t offset = 0;
};

// Owns the headers; table() hands out pointers as the directory reader does.
// Values too large for their fields go to a Zip64 block, as writers put them.
class Entries {
public:
    // Builds one exact-size central header per spec, in the order given; that order is what the
    // unsorted table starts from.
    explicit Entries(const std::vector<EntrySpec>& specs) {
        for (const EntrySpec& s : specs) {
            std::vector<uint8_t> block;
            // Below the marker, a value goes in its fixed field. Otherwise its low `width` bytes
            // are appended to the Zip64 block and the fixed field holds the marker. A value equal
            // to the marker also moves, as with offset 0xFFFFFFFF in "D0-4G".
            auto field = [&block](uint64_t value, uint64_t marker, int width) {
                if (value < marker) return value;
                for (int i = 0; i < width; ++i) block.push_back(static_cast<uint8_t>(value >> (8 * i)));
                return marker;
            };
            // The calls run in Zip64 block order: uncompressed size, compressed size, offset, then
            // disk. For example, uncompressed 6 GiB with compressed 0 puts only 8 bytes in the
            // block.
            const uint64_t uncompressed = field(s.uncompressed, 0xFFFFFFFF, 8);
            const uint64_t compressed = field(s.compressed, 0xFFFFFFFF, 8);
            const uint64_t offset = field(s.offset, 0xFFFFFFFF, 8);
            const uint64_t disk = field(s.disk, 0xFFFF, 4);
            // The block is preceded by 4 bytes of ID and size. There is no extra field when
            // nothing overflowed.
            const size_t extra = block.empty() ? 0 : 4 + block.size();
            std::vector<uint8_t> b(kCentralHeaderSize + s.name.size() + extra, 0);
            StoreLe32(b.data(), kCentralSignature);
            // The offsets are 12 date-time, 16 CRC, 20 compressed size, 24 uncompressed size, 28
            // name length, 30 extra length, 34 disk and 42 local header offset.
            StoreLe32(b.data() + 12, s.dateTime);
            StoreLe32(b.data() + 16, s.crc);
            StoreLe32(b.data() + 20, static_cast<uint32_t>(compressed));
            StoreLe32(b.data() + 24, static_cast<uint32_t>(uncompressed));
            StoreLe16(b.data() + 28, static_cast<uint16_t>(s.name.size()));
            StoreLe16(b.data() + 30, static_cast<uint16_t>(extra));
            StoreLe16(b.data() + 34, static_cast<uint16_t>(disk));
            StoreLe32(b.data() + 42, static_cast<uint32_t>(offset));
            std::memcpy(b.data() + kCentralHeaderSize, s.name.data(), s.name.size());
            if (extra != 0) {
                uint8_t* at = b.data() + kCentralHeaderSize + s.name.size();
                // Header ID 1 is the Zip64 extended-information block.
                StoreLe16(at, 1);
                StoreLe16(at + 2, static_cast<uint16_t>(block.size()));
                std::memcpy(at + 4, block.data(), block.size());
            }
            storage_.push_back(std::move(b));
        }
        // Pointers are taken only after every header is stored.
        for (auto& b : storage_) table_.push_back(reinterpret_cast<ZipEntry*>(b.data()));
    }
    // SortEntries reorders this pointer array in place; the header bytes never move.
    ZipEntry** table() { return table_.data(); }
    uint32_t count() const { return static_cast<uint32_t>(table_.size()); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        // Names are read through the table in its current order, using the explicit length because
        // stored names are not terminated.
        for (const ZipEntry* e : table_) out.emplace_back(e->Name(), e->NameLength());
        return out;
    }

private:
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<ZipEntry*> table_;
};

using Names = std::vector<std::string>;

struct SortCase {
    const char* what;
    // Keys used in these rows: 0 natural order, 2 name, 3 extension, 4 date, 5 size, 6 ratio and 7
    // CRC. 1 and 99 fall back to position.
    uint32_t key;
    // When set, the disk number is compared before the offset in natural order.
    bool spanned;
    std::vector<EntrySpec> entries;
    Names want;
};

TEST(SortEntries, Orders) {
    // In the ratio rows, the order follows the saving per mille. TENTH saves 100, QUARTER 250,
    // HALF 500, NINE 900 and SIXTEENTH about 938.
    const SortCase cases[] = {
        {"no entries", 2, false, {}, {}},
        {"one entry", 2, false, {{.name = "ONLY"}}, {"ONLY"}},
        {"name: shorter first, case ignored", 2, false,
         {{.name = "README.TXT"}, {.name = "b"}, {.name = "README"}, {.name = "A"}},
         {"A", "b", "README", "README.TXT"}},
        {"name: upper-cased values decide", 2, false,
         {{.name = "_"}, {.name = "a"}, {.name = "Z"}},       // 'A' 0x41 < 'Z' < '_' 0x5F
         {"a", "Z", "_"}},
        {"extension", 3, false,
         {{.name = "README"}, {.name = "X."}, {.name = "B.C"}, {.name = "A.C"}, {.name = "DIR.X/FILE"}},
         {"DIR.X/FILE", "README", "X.", "A.C", "B.C"}},
        {"extension: shorter extension first, then name", 3, false,
         {{.name = "A.TXTX"}, {.name = "B.TXT"}, {.name = "A.txt"}, {.name = "Z.B"}},
         {"Z.B", "A.txt", "B.TXT", "A.TXTX"}},
        {"date, unsigned", 4, false,
         {{.name = "NEW", .dateTime = 0xF0000000}, {.name = "OLD", .dateTime = 0x00210000},
          {.name = "MID", .dateTime = 0x2B210000}},
         {"OLD", "MID", "NEW"}},
        {"size, unsigned", 5, false,
         {{.name = "BIG", .uncompressed = 0x80000000}, {.name = "ZERO"}, {.name = "TEN", .uncompressed = 10}},
         {"ZERO", "TEN", "BIG"}},
        {"size past 4 GiB, from Zip64 blocks", 5, false,
         {{.name = "6G", .uncompressed = 6ull << 30}, {.name = "4G+1", .uncompressed = (1ull << 32) + 1},
          {.name = "7G", .uncompressed = 7ull << 30}, {.name = "5G", .uncompressed = 5ull << 30},
          {.name = "MAX32", .uncompressed = 0xFFFFFFFE}, {.name = "TEN", .uncompressed = 10}},
         {"TEN", "MAX32", "4G+1", "5G", "6G", "7G"}},
        {"ratio past 4 GiB: halved until it fits", 6, false,
         {{.name = "QUARTER", .compressed = 3ull << 32, .uncompressed = 4ull << 32},
          {.name = "SIXTEENTH", .compressed = 1ull << 31, .uncompressed = 1ull << 35},
          {.name = "TENTH", .compressed = 9ull << 33, .uncompressed = 10ull << 33},
          {.name = "NINE", .compressed = 100, .uncompressed = 1000},
          {.name = "HALF", .compressed = 1ull << 32, .uncompressed = 2ull << 32}},
         {"TENTH", "QUARTER", "HALF", "NINE", "SIXTEENTH"}},
        {"ratio: least saving first", 6, false,
         {{.name = "SHRUNK", .compressed = 250, .uncompressed = 1000},
          {.name = "HALVED", .compressed = 10000000, .uncompressed = 20000001},
          {.name = "SMALL", .compressed = 1, .uncompressed = 1000}},
         {"HALVED", "SHRUNK", "SMALL"}},
        {"crc, unsigned", 7, false,
         {{.name = "HIGH", .crc = 0xFFFFFFFF}, {.name = "LOW", .crc = 1}, {.name = "MID", .crc = 0x7FFFFFFF}},
         {"LOW", "MID", "HIGH"}},
        {"natural: offsets", 0, false,
         {{.name = "C", .offset = 0x90000000}, {.name = "A", .offset = 0}, {.name = "B", .offset = 500}},
         {"A", "B", "C"}},
        {"natural, spanned: disk first", 0, true,
         {{.name = "D1-0", .disk = 1, .offset = 0}, {.name = "D0-900", .disk = 0, .offset = 900},
          {.name = "D1-50", .disk = 1, .offset = 50}, {.name = "D0-10", .disk = 0, .offset = 10}},
         {"D0-10", "D0-900", "D1-0", "D1-50"}},
        {"natural past 4 GiB and on disks past 65535, from Zip64 blocks", 0, true,
         {{.name = "D70000", .disk = 70000, .offset = 0}, {.name = "D0-6G", .offset = 6ull << 30},
          {.name = "D0-4G", .offset = 0xFFFFFFFF}, {.name = "D0-7G", .offset = 7ull << 30},
          {.name = "D0-5G", .offset = 5ull << 30}, {.name = "D0-1", .offset = 1},
          {.name = "D65536", .disk = 65536, .offset = 9}},
         {"D0-1", "D0-4G", "D0-5G", "D0-6G", "D0-7G", "D65536", "D70000"}},
        {"natural, not spanned: disk ignored", 0, false,
         {{.name = "D1-0", .disk = 1, .offset = 0}, {.name = "D0-900", .disk = 0, .offset = 900},
          {.name = "D1-50", .disk = 1, .offset = 50}},
         {"D1-0", "D1-50", "D0-900"}},
        {"unknown key sorts by position", 1, false,
         {{.name = "B", .offset = 9}, {.name = "A", .offset = 3}},
         {"A", "B"}},
        {"key out of range sorts by position", 99, false,
         {{.name = "B", .crc = 0, .offset = 9}, {.name = "A", .crc = 5, .offset = 3}},
         {"A", "B"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own headers, so no row sees another's order.
        Entries entries(c.entries);
        SortEntries(entries.table(), entries.count(), c.key, c.spanned);
        EXPECT_EQ(c.want, entries.Names());
    }
}

// Stored, empty and grown entries all save nothing and come before one that
// shrank; among themselves their order is free.
TEST(SortEntries, RatioZeroGroup) {
    // STORED, EMPTY and GREW all have ratio 0 from EntryRatio, so only SHRUNK's last place is
    // fixed.
    Entries entries({{.name = "SHRUNK", .compressed = 250, .uncompressed = 1000},
                     {.name = "STORED", .compressed = 300, .uncompressed = 300},
                     {.name = "EMPTY", .compressed = 0, .uncompressed = 0},
                     {.name = "GREW", .compressed = 120, .uncompressed = 100}});
    SortEntries(entries.table(), entries.count(), 6, false);
    Names names = entries.Names();
    EXPECT_EQ("SHRUNK", names.back());
    // Sorting all but the last name removes the free order of the zero-ratio group before
    // comparing.
    std::sort(names.begin(), names.end() - 1);
    EXPECT_EQ((Names{"EMPTY", "GREW", "STORED", "SHRUNK"}), names);
}

// Many entries, odd and even counts: every reference survives the
// preparatory permutation and the result is ordered.
TEST(SortEntries, LargeTablesArePermutedNotLost) {
    // The counts cover the smallest tables, an even and an odd large table, and 16383 entries.
    for (uint32_t count : {2u, 3u, 1000u, 16383u}) {
        SCOPED_TRACE(count);
        std::vector<EntrySpec> specs;
        // A linear congruential step with 32-bit unsigned wraparound gives the same pseudo-random
        // CRCs on every run.
        uint32_t x = 12345;
        for (uint32_t i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            // The offset records each entry's original position, so natural order must restore 0
            // through count-1.
            specs.push_back({.name = std::to_string(i), .crc = x, .offset = i});
        }
        Entries entries(specs);
        std::vector<ZipEntry*> before(entries.table(), entries.table() + count);
        SortEntries(entries.table(), count, 7, false);
        for (uint32_t i = 1; i < count; ++i) EXPECT_LE(entries.table()[i - 1]->Crc(), entries.table()[i]->Crc());
        std::vector<ZipEntry*> after(entries.table(), entries.table() + count);
        // Sorted copies of the pointers before and after must be equal, so no entry was lost or
        // duplicated by the reordering.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after);
        // Re-sorting an already sorted table by offset checks that natural order is rebuilt from
        // any starting order.
        SortEntries(entries.table(), count, 0, false);  // and back to archive order
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(i, entries.table()[i]->LocalHeaderOffset());
    }
}

// The result is the saving in thousandths, truncated: 1/3 gives 1000 - 333 = 667. The rows put the
// halving limit where compressed × 1000 still fits 32 bits: 4294967 × 1000 = 4,294,967,000, just
// below 4,294,967,296.
TEST(EntryRatio, Cases) {
    struct Case {
        uint64_t compressed, uncompressed;
        uint32_t want;
    };
    const Case cases[] = {
        {250, 1000, 750},
        {100, 100, 0},                        // stored
        {0, 0, 0},                            // empty
        {120, 100, 0},                        // grew
        {0, 100, 1000},
        {1, 3, 667},                          // 1000 - 333
        {10000000, 20000000, 500},            // computed on halved values
        {4294967, 4294967295u, 1000},         // largest compressed size without halving
        {4294968, 8589936u, 500},             // one above: halved once
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {1, 0xFFFFFFFFu, 1000},
        {3ull << 40, 4ull << 40, 250},        // past 4 GiB
        {1ull << 32, 1ull << 63, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compressed) + "/" + std::to_string(c.uncompressed));
        // Compressed sizes of zero and sizes above 2^32 must both give results within 0..1000.
        EXPECT_EQ(c.want, EntryRatio(c.compressed, c.uncompressed));
    }
}

}  // namespace
