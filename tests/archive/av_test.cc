// Authenticity records: the writer and the verification agree, damage to the
// tally or the record is reported, and hostile extra fields are never read
// past. Headers live in exact-size heap buffers so ASan sees any overrun.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/av.h"
#include "archive/av_record.h"
#include "archive/reporter.h"
#include "archive/zipentry.h"

namespace {

struct EntrySpec {
    uint32_t crc = 0;
    uint32_t dateTime = 0x2B210000;
    uint16_t internal = 2;        // marked by default
    uint32_t external = 0x20;
    uint16_t madeBy = 20;         // host 0
    std::string extra{};
};

std::vector<uint8_t> MakeEntry(const EntrySpec& s) {
    const std::string name = "A.TXT";
    std::vector<uint8_t> b(kCentralHeaderSize + name.size() + s.extra.size(), 0);
    StoreLe32(b.data(), kCentralSignature);
    StoreLe16(b.data() + 4, s.madeBy);
    StoreLe32(b.data() + 12, s.dateTime);
    StoreLe32(b.data() + 16, s.crc);
    StoreLe16(b.data() + 28, static_cast<uint16_t>(name.size()));
    StoreLe16(b.data() + 30, static_cast<uint16_t>(s.extra.size()));
    StoreLe16(b.data() + 36, s.internal);
    StoreLe32(b.data() + 38, s.external);
    std::memcpy(b.data() + kCentralHeaderSize, name.data(), name.size());
    std::memcpy(b.data() + kCentralHeaderSize + name.size(), s.extra.data(), s.extra.size());
    return b;
}
const ZipEntry* AsEntry(const std::vector<uint8_t>& b) { return reinterpret_cast<const ZipEntry*>(b.data()); }

// What a record writer adds up: crc-32 plus attributes (internal bit 2) or
// date-time, over the entries with a mark and host 0.
uint32_t WriterSum(const std::vector<EntrySpec>& specs) {
    uint32_t sum = 0;
    for (const EntrySpec& s : specs) {
        if ((s.internal & 6) == 0 || s.madeBy >= 0x100) continue;
        sum += s.crc + ((s.internal & 4) ? s.external : s.dateTime);
    }
    return sum;
}

std::string Record(uint32_t sum, const char* maker, const char* further) {
    std::vector<uint8_t> r = BuildAvRecord(sum, maker, further);
    return std::string(r.begin(), r.end());
}

// Keeps what a verified record shows, laid out as the program shows it: the
// code ends the line before the maker's text, the further text follows.
struct ShownRecord : ArchiveReporter {
    bool NeedDisk(int) override { return false; }
    void MakerText(const char* code, const char* maker, uint32_t makerLength, const char* further,
                   uint32_t furtherLength) override {
        shown += std::string(code) + "\r\n" + std::string(maker, makerLength) + "\r\n" +
                 std::string(further, furtherLength);
    }
    std::string shown;
};

// Verifies the tally; answers the warning it asks for (0 none) and keeps in
// *shown what it shows.
int Verify(ZipAV& av, std::string* shown = nullptr) {
    ShownRecord reporter;
    const int warning = av.Verify(&reporter);
    if (shown != nullptr) *shown = reporter.shown;
    return warning;
}

// The tally of the directory reader, then the hooks of an undamaged walk.
struct Tally {
    std::vector<std::vector<uint8_t>> entries;
    ZipAV av;
    explicit Tally(const std::vector<EntrySpec>& specs) {
        av.Clear();
        for (const EntrySpec& s : specs) entries.push_back(MakeEntry(s));
        for (const auto& e : entries) av.AddEntry(AsEntry(e));
    }
    void Walk() {
        for (const auto& e : entries) {
            av.BeforeDecoding(AsEntry(e));
            av.AfterDecoding(AsEntry(e));
        }
    }
};

bool LooksLikeCode(const std::string& s) {
    if (s.size() != 6) return false;
    for (int i = 0; i < 3; ++i)
        if (s[i] < 'A' || s[i] > 'Z' || s[i + 3] < '0' || s[i + 3] > '9') return false;
    return true;
}

// The code ends the line before the one that holds the maker's text alone.
std::string CodeBefore(const std::string& out, const std::string& maker) {
    std::vector<std::string> lines(1);
    for (char c : out) {
        if (c == '\n') {
            lines.emplace_back();
        } else if (c != '\r') {
            lines.back() += c;
        }
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == maker && lines[i - 1].size() >= 6) return lines[i - 1].substr(lines[i - 1].size() - 6);
    }
    return "";
}

TEST(AvVerify, ValidRecordShowsCodeMakerAndFurtherText) {
    const char* makers[] = {"A", "Vorsfx Test Makers Ltd.", "M\xFCller & Co", "x"};
    for (const char* maker : makers) {
        SCOPED_TRACE(maker);
        std::vector<EntrySpec> specs = {
            {.crc = 0x12345678, .dateTime = 0x2B210000, .internal = 2},
            {.crc = 0xCAFEBABE, .internal = 4, .external = 0xA5C30021},   // attributes counted
            {.crc = 0xFFFFFFFF, .internal = 0},                           // not marked
            {.crc = 0x01010101, .internal = 2, .madeBy = 0x0314},         // host 3: not counted
        };
        // The record follows another block in the first entry's extra field.
        specs[0].extra = std::string("\x09\x00\x03\x00xyz", 7) +
                         Record(WriterSum(specs), maker, "Further text\r\nline two");
        Tally t(specs);
        EXPECT_EQ(1u, t.av.recordCount);
        t.Walk();
        std::string out;
        EXPECT_EQ(0, Verify(t.av, &out));
        EXPECT_NE(std::string::npos, out.find(maker));
        EXPECT_NE(std::string::npos, out.find("Further text"));
        EXPECT_NE(std::string::npos, out.find("line two"));
        std::string code = CodeBefore(out, maker);
        EXPECT_TRUE(LooksLikeCode(code)) << out;

        // The code belongs to the maker, not to the archive.
        std::vector<EntrySpec> other = {{.crc = 7, .internal = 2}};
        other[0].extra = Record(WriterSum(other), maker, nullptr);
        Tally t2(other);
        std::string out2;
        EXPECT_EQ(0, Verify(t2.av, &out2));
        EXPECT_EQ(code, CodeBefore(out2, maker));
    }
}

struct FailCase {
    const char* what;
    std::vector<EntrySpec> specs;
    int recordIn;          // entry that gets a record, -1 none
    int secondRecordIn;    // entry that gets another record, -1 none
    uint32_t sumDelta;     // added to the sum the record is made for
    int flipByte;          // record byte to damage, -1 none
    bool crcFailure;       // the first entry's data fail their CRC check
    uint32_t wantRecords;
    bool wantWarning;
};

TEST(AvVerify, FailuresAndSilence) {
    const FailCase cases[] = {
        {"nothing marked, no record", {{.internal = 0}, {.internal = 0}}, -1, -1, 0, -1, false, 0, false},
        {"record in an entry of another host", {{.internal = 2, .madeBy = 0x0B14}}, 0, -1, 0, -1, false, 0, false},
        {"marked without a record (22)", {{.crc = 1}, {.crc = 2}}, -1, -1, 0, -1, false, 0, true},
        {"two records (22)", {{.crc = 1}, {.crc = 2}}, 0, 1, 0, -1, false, 2, true},
        {"two records in one entry (22)", {{.crc = 1}}, 0, 0, 0, -1, false, 2, true},
        {"tally differs from the writer's (23)", {{.crc = 1}, {.crc = 2}}, 1, -1, 1, -1, false, 1, true},
        {"damaged member changes the tally (23)", {{.crc = 1}, {.crc = 2}}, 1, -1, 0, -1, true, 1, true},
        {"damaged first check value (23)", {{.crc = 1}}, 0, -1, 0, 4 + 5, false, 1, true},
        {"damaged second check value (23)", {{.crc = 1}}, 0, -1, 0, 4 + 9, false, 1, true},
        {"damaged maker text (23)", {{.crc = 1}}, 0, -1, 0, 4 + 13, false, 1, true},
        {"undamaged control", {{.crc = 1}}, 0, -1, 0, -1, false, 1, false},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EntrySpec> specs = c.specs;
        std::string record = Record(WriterSum(specs) + c.sumDelta, "Maker", "More");
        if (c.flipByte >= 0) record[c.flipByte] ^= 0x01;
        if (c.recordIn >= 0) specs[c.recordIn].extra += record;
        if (c.secondRecordIn >= 0) specs[c.secondRecordIn].extra += record;
        Tally t(specs);
        EXPECT_EQ(c.wantRecords, t.av.recordCount);
        t.Walk();
        if (c.crcFailure) t.av.CrcFailed(AsEntry(t.entries[0]), specs[0].crc ^ 0x00100000);
        std::string out;
        EXPECT_EQ(c.wantWarning, Verify(t.av, &out) != 0);
        const bool shown = !c.wantWarning && c.wantRecords == 1;
        EXPECT_EQ(shown, out.find("Maker") != std::string::npos);
    }
}

// The CRC-failure hook moves the sum to the real CRC: a record made for the
// real data verifies after the hook has run.
TEST(AvVerify, CrcFailureHookTracksTheRealCrc) {
    std::vector<EntrySpec> specs = {{.crc = 0xDEADBEEF, .internal = 6, .external = 0x12345620}};
    specs[0].extra = Record(WriterSum(specs) - 0xDEADBEEF + 0x0BADF00D, "Maker", "");
    Tally t(specs);
    t.Walk();
    t.av.CrcFailed(AsEntry(t.entries[0]), 0x0BADF00D);  // data really had this CRC
    EXPECT_EQ(0, Verify(t.av));
}

// Extra fields whose block sizes run past their end: the walk stops, the
// block is not a record, and nothing outside the header is read.
TEST(AvTally, HostileExtraFields) {
    const std::string valid = Record(0, "Maker", "");
    struct Case {
        const char* what;
        std::string extra;
        uint32_t wantRecords;
    };
    const Case cases[] = {
        {"size past the end", std::string("\x07\x00\x10\x00" "abcd", 8), 0},
        {"size 0xFFFF", std::string("\x07\x00\xFF\xFF", 4), 0},
        {"id and half a size", std::string("\x07\x00\x00", 3), 0},
        {"two bytes", std::string("\x07\x00", 2), 0},
        {"exact fit", std::string("\x07\x00\x02\x00" "ab", 6), 1},
        {"valid after another block", std::string("\x01\x00\x00\x00", 4) + valid, 1},
        {"lying block hides the one behind", std::string("\x01\x00\xF0\x00", 4) + valid, 0},
        {"valid, then a truncated block", valid + std::string("\x07\x00\x09", 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tally t({{.crc = 1, .extra = c.extra}});
        EXPECT_EQ(1u, t.av.marked);
        EXPECT_EQ(c.wantRecords, t.av.recordCount);
        EXPECT_NE(0, Verify(t.av));  // 22 or 23, never a read outside
    }
}

// Record data shorter than the 12-byte header, or with no NUL after the
// maker's text: reported, never read past.
TEST(AvVerify, ShortAndUnterminatedRecords) {
    for (uint32_t size : {0u, 1u, 11u, 12u, 13u, 40u}) {
        SCOPED_TRACE(size);
        std::string extra = std::string("\x07\x00", 2);
        extra += static_cast<char>(size & 0xFF);
        extra += static_cast<char>(size >> 8);
        extra += std::string(size, 'M');
        Tally t({{.crc = 1, .extra = extra}});
        ASSERT_EQ(1u, t.av.recordCount);
        EXPECT_NE(0, Verify(t.av));
    }
}

TEST(AvTally, ClearKeepsTheSavedFields) {
    Tally t({{.crc = 5, .internal = 4, .external = 0xAABBCC20, .extra = Record(0, "M", "")}});
    t.av.BeforeDecoding(AsEntry(t.entries[0]));
    EXPECT_EQ(1u, t.av.attributeFlag);
    EXPECT_EQ(0xBBCCu, t.av.savedMiddle);
    EXPECT_EQ(0xAAu, t.av.savedHigh);
    t.av.Clear();
    EXPECT_EQ(0u, t.av.sum);
    EXPECT_EQ(0u, t.av.recordCount);
    EXPECT_EQ(0u, t.av.marked);
    EXPECT_EQ(nullptr, t.av.record);
    EXPECT_EQ(0xBBCCu, t.av.savedMiddle);
    EXPECT_EQ(0xAAu, t.av.savedHigh);
}

TEST(AvMark, OnlyCountedEntriesGetTheMark) {
    struct Case {
        uint16_t internal, madeBy;
        bool want;
    };
    const Case cases[] = {
        {0, 20, false}, {2, 20, true}, {4, 20, true}, {6, 0xFF, true},
        {1, 20, false}, {2, 0x100, false}, {4, 0x0314, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.internal) + "/" + std::to_string(c.madeBy));
        std::vector<uint8_t> e = MakeEntry({.internal = c.internal, .madeBy = c.madeBy});
        EXPECT_EQ(c.want, IsAvMarked(AsEntry(e)));
    }
}

TEST(BuildAvRecord, RefusesWhatCannotBeShownOrStored) {
    const std::string longest(65535 - 4 - 12 - 1, 'm');
    struct Case {
        const char* what;
        const char* maker;
        const char* further;
        bool wantBuilt;
    };
    const Case cases[] = {
        {"no maker", nullptr, "x", false},
        {"empty maker", "", "x", false},
        {"tab in maker", "a\tb", "", false},
        {"line end in maker", "a\r\n", "", false},
        {"escape in maker", "\x1B[2J", "", false},
        {"delete in maker", "a\x7F", "", false},
        {"line ends in the further text", "Maker", "one\r\ntwo", true},
        {"no further text", "Maker", nullptr, true},
        {"largest block", longest.c_str(), "", true},
        {"one byte over", longest.c_str(), "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> r = BuildAvRecord(99, c.maker, c.further);
        EXPECT_EQ(c.wantBuilt, !r.empty());
        if (r.empty()) continue;
        EXPECT_EQ(7u, LoadLe16(r.data()));
        EXPECT_EQ(r.size() - 4, LoadLe16(r.data() + 2));
    }
}

// The largest record still verifies: sizes near 64 KB survive the 16-bit field.
TEST(AvVerify, LargestRecordVerifies) {
    const std::string maker(65535 - 4 - 12 - 1 - 10, 'm');
    std::vector<EntrySpec> specs = {{.crc = 3}};
    specs[0].extra = Record(WriterSum(specs), maker.c_str(), "0123456789");
    ASSERT_EQ(65535u, specs[0].extra.size());
    Tally t(specs);
    EXPECT_EQ(0, Verify(t.av));
}

}  // namespace
