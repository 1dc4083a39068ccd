// Entry selection: the wildcard matcher, the include and exclude lists, the
// AFTER and BEFORE dates, and FRESHEN / UPDATE against real files on disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "extract/extract.h"
#include "extract/select.h"
#include "options/options.h"
#include "support.h"

namespace {

// One row of the wildcard table: a pattern, a stored name, and whether MatchSpec should accept
// that name.
struct MatchCase {
    const char* pattern;
    const char* name;
    bool want;
};
// The same rows feed both MatchSpec tests: once on string literals and once on exact-size heap
// copies, so each expectation is checked twice.
const MatchCase kMatchCases[] = {
    {"*.*", "README", true},          // names without a dot
    {"*.*", "DIR/A.TXT", true},       // and with directory parts
    {"*.*", "", true},
    {"*", "A.B.C", true},
    {"*.TXT", "A.TXT", true},
    {"*.TXT", "DIR/A.TXT", true},
    {"*.TXT", "A.B.TXT", false},      // the star stops at the first dot
    {"*.TXT", "A.TXTX", false},
    {"A.TXT", "A.TXT", true},
    {"A.TXT", "a.txt", true},         // letter case ignored
    {"a.txt", "A.TXT", true},
    {"A.TXT", "DIR/A.TXT", false},    // no wildcard: the whole stored name
    {"A.TXT", "A.TXTX", false},
    {"A.TXT", "A.TX", false},
    {"?.TXT", "AB.TXT", false},
    {"?.TXT", "A.TXT", true},
    {"A?.TXT", "A.TXT", true},        // before a dot '?' matches nothing
    {"A?", "A", true},                // nor at the end
    {"A?", "AB", true},
    {"A?B", "A/B", false},            // nor at a '/'
    {"DIR/*", "DIR/A.TXT", true},
    {"DIR/*", "OTHER/A.TXT", false},
    {"A.", "A", true},                // a pattern dot matches the end of the name
    {"A", "A.", false},
    {"", "", true},
    {"", "A", false},
    {"*.SYM", "DIR/A.SYM", true},
    {"A", "\xC1", true},              // seven-bit comparison
    {"A", "A\x80", false},            // 0x80 is not the end of the name
    {"A\x80", "A", false},            // nor of the pattern
    {"*\x80", "AB", false},
};

// SCOPED_TRACE labels any failing expectation with its pattern and name, since every row runs
// inside one loop.
TEST(MatchSpec, Cases) {
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(c.want, MatchSpec(c.pattern, c.name));
    }
}

// Each call walks only inside its exact-size heap copies (ASan checks).
TEST(MatchSpec, StaysInsideItsTexts) {
    for (const MatchCase& c : kMatchCases) {
        // The copy includes the terminator (strlen + 1), so the vector ends exactly at the NUL.
        // Any read past a pattern or name falls outside the allocation, where AddressSanitizer
        // reports it.
        std::vector<char> pattern(c.pattern, c.pattern + std::strlen(c.pattern) + 1);
        std::vector<char> name(c.name, c.name + std::strlen(c.name) + 1);
        EXPECT_EQ(c.want, MatchSpec(pattern.data(), name.data()));
    }
}

// A central header in an exact-size buffer.
struct EntrySpec {
    // Copied right after the fixed header with no terminator; its length goes in the name-length
    // field.
    std::string name;
    // Packed DOS date-time as DosDateTime builds it; zero unless a row sets it.
    uint32_t dateTime = 0;
};
// Only four things are set in the zero-filled buffer: the signature, the date-time at offset 12,
// the name length at offset 28, and the name bytes. Every other length, including extra and
// comment, stays zero. For example, "A.TXT" gives kCentralHeaderSize + 5 bytes, so reading past
// the name leaves the buffer.
std::vector<uint8_t> MakeEntry(const EntrySpec& s) {
    std::vector<uint8_t> b(kCentralHeaderSize + s.name.size(), 0);
    StoreLe32(b.data(), kCentralSignature);
    StoreLe32(b.data() + 12, s.dateTime);
    StoreLe16(b.data() + 28, static_cast<uint16_t>(s.name.size()));
    std::memcpy(b.data() + kCentralHeaderSize, s.name.data(), s.name.size());
    return b;
}
// The pointer is valid only while the vector lives, so each test keeps the vector in a named local
// across the call.
const ZipEntry* AsEntry(const std::vector<uint8_t>& b) { return reinterpret_cast<const ZipEntry*>(b.data()); }

// The year minus 1980 goes in bits 25 and up, the month in bits 21-24, the day in 16-20, the hour
// in 11-15 and the minute in 5-10. Seconds are halved into bits 0-4, so odd seconds lose one. For
// example, 2001-09-01 00:00 gives (21<<25)|(9<<21)|(1<<16) = 0x2B210000.
uint32_t DosDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) |
           (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | uint32_t(second / 2);
}

// Holds one options struct and one pair of lists that the tests change between table rows.
class SelectTest : public ::testing::Test {
protected:
    // The pointer to member lets a call name the option it changes, as in
    // Set(&ZipOptions::afterDate, day). T is deduced from both arguments, so the value must have
    // the field's exact type.
    template <typename T>
    void Set(T ZipOptions::*field, T value) {
        settings_.*field = value;
    }
    // Without this, patterns from earlier rows would pile up and change later results.
    void ResetLists() {
        lists_.include.Clear();
        lists_.exclude.Clear();
    }
    // A pattern the list refuses to add is reported as a test failure instead of being silently
    // dropped.
    static void Push(SpecList* list, const char* text) { ASSERT_TRUE(list->Add(text)); }
    ZipOptions settings_;
    SpecLists lists_;
};

TEST_F(SelectTest, IncludeAndExcludeLists) {
    // A row holds the include patterns, the exclude patterns, the stored name tried, and the
    // expected verdict.
    struct Case {
        std::vector<const char*> include, exclude;
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {{}, {}, "ANY/NAME", true},                              // no lists at all
        {{"*.*"}, {}, "README", true},
        {{"*.*"}, {"*.SYM"}, "DIR/A.SYM", false},               // exclusion wins
        {{"DIR/A.SYM"}, {"*.SYM"}, "DIR/A.SYM", false},
        {{"*.*"}, {"*.SYM"}, "DIR/A.TXT", true},
        {{"A.TXT"}, {}, "DIR/A.TXT", false},
        {{"B.TXT", "A.TXT"}, {}, "a.txt", true},                 // any inclusion
        {{}, {"X"}, "Y", true},                                  // only an exclusion list
        {{"DIR/A.TXT"}, {}, "DIR\\A.TXT", true},                 // stored '\' reads as '/'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from two empty lists, so only its own patterns count.
        ResetLists();
        for (const char* t : c.include) Push(&lists_.include, t);
        for (const char* t : c.exclude) Push(&lists_.exclude, t);
        // The length is passed explicitly because stored names in central headers are not
        // terminated.
        EXPECT_EQ(c.want, MatchesFileLists(lists_, c.name, static_cast<uint32_t>(std::strlen(c.name))));
    }
}

// The 5000-byte name has no terminator. Accepting it under "*.*" shows the name is shortened to
// fit the matcher's buffer and still matched, with no read past the vector.
TEST_F(SelectTest, LongStoredNameIsCutNotOverrun) {
    Push(&lists_.include, "*.*");
    std::vector<char> name(5000, 'A');  // no terminator, longer than any buffer
    EXPECT_TRUE(MatchesFileLists(lists_, name.data(), static_cast<uint32_t>(name.size())));
}

TEST_F(SelectTest, AfterAndBeforeDates) {
    // This is 0x2B210000. afterDate and beforeDate both get this midnight, so only dateFilter
    // changes from row to row.
    const uint32_t day = DosDateTime(2001, 9, 1);
    struct Case {
        uint32_t filter;
        uint32_t stamp;
        bool want;
    };
    const Case cases[] = {
        {kFilterAfter, DosDateTime(2001, 8, 31, 23, 59, 58), false},
        {kFilterAfter, day, true},
        {kFilterAfter, DosDateTime(2001, 9, 1, 12), true},
        {kFilterAfter, DosDateTime(2030, 1, 1), true},
        {kFilterBefore, DosDateTime(2001, 8, 31, 23, 59, 58), true},
        {kFilterBefore, day, true},                                // exactly midnight
        {kFilterBefore, DosDateTime(2001, 9, 1, 0, 0, 2), false},  // later that day
        {kFilterAfter | kFilterBefore, day, true},
        {kFilterAfter | kFilterBefore, DosDateTime(2001, 9, 2), false},
        {0, DosDateTime(1980, 1, 1), true},
    };
    // The include list passes every name, so only the dates decide in the rows below.
    Push(&lists_.include, "*.*");
    Set(&ZipOptions::afterDate, day);
    Set(&ZipOptions::beforeDate, day);
    for (const Case& c : cases) {
        // The trace shows the raw packed number, not a readable date.
        SCOPED_TRACE(c.stamp);
        Set(&ZipOptions::dateFilter, c.filter);
        // A new exact-size entry is built for each row. Only the stamp differs; the name is always
        // A.TXT.
        std::vector<uint8_t> e = MakeEntry({"A.TXT", c.stamp});
        EXPECT_EQ(c.want, SelectEntry(settings_, lists_, AsEntry(e)));
    }
    // dateFilter is still 0 from the last row, so the date cannot refuse this entry. Only the list
    // that follows can.
    std::vector<uint8_t> other = MakeEntry({"B.TXT", day});
    ResetLists();
    Push(&lists_.include, "A.TXT");
    EXPECT_FALSE(SelectEntry(settings_, lists_, AsEntry(other)));  // the lists come first
}

// FRESHEN and UPDATE against files in a scratch folder.
class ExistingFileTest : public SelectTest {
protected:
    // The target ends in '/', so stored names are appended directly to form paths in the scratch
    // folder.
    void SetUp() override {
        target_.Set((dir_ + "/").c_str());
    }
    // Clears the target before the scratch folder is removed.
    void TearDown() override { target_.Set(""); }
    // A file whose last write is the given local date-time.
    void MakeFile(const std::string& name, uint32_t stamp) {
        std::string path = dir_ + "/" + name;
        // Opening with "wb" creates or empties the file. Only its timestamp matters.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // This reverses DosDateTime. struct tm counts years from 1900, hence +80, and months from
        // 0, hence -1. Seconds are stored halved, hence *2.
        std::tm t{};
        t.tm_year = int(stamp >> 25) + 80;
        t.tm_mon = int((stamp >> 21) & 15) - 1;
        t.tm_mday = int((stamp >> 16) & 31);
        t.tm_hour = int((stamp >> 11) & 31);
        t.tm_min = int((stamp >> 5) & 63);
        t.tm_sec = int(stamp & 31) * 2;
        // -1 lets mktime decide whether daylight saving applies, so the stamp is read as local
        // wall-clock time, just as entry stamps are.
        t.tm_isdst = -1;
        utimbuf times{};
        // The access and modification times are both set to the converted instant.
        times.actime = times.modtime = std::mktime(&t);
        ASSERT_EQ(0, utime(path.c_str(), &times));
    }
    // Members initialise in declaration order: scratch_ creates the folder before dir_ copies its
    // path and before SetUp uses dir_.
    testsupport::ScratchDir scratch_;
    const std::string dir_ = scratch_.path();
    TargetDirectory target_;
};

TEST_F(ExistingFileTest, FreshenAndUpdate) {
    // OLDER and NEWER differ from this stamp by two seconds, the smallest DOS step. SAME matches
    // it exactly, so equal stamps count as not newer.
    const uint32_t entryStamp = DosDateTime(2001, 9, 1, 12);
    MakeFile("OLDER.TXT", DosDateTime(2001, 9, 1, 11, 59, 58));
    MakeFile("SAME.TXT", entryStamp);
    MakeFile("NEWER.TXT", DosDateTime(2001, 9, 1, 12, 0, 2));
    // SUB must exist before SUB/A.TXT can be created in it.
    ASSERT_EQ(0, mkdir((dir_ + "/SUB").c_str(), 0777));
    MakeFile("SUB/A.TXT", DosDateTime(2000, 1, 1));
    // ABC.TXT and B*.TXT are newer than any entry. If "A*.TXT" or "A?C.TXT" were expanded as
    // patterns, they would find ABC.TXT and UPDATE would refuse them. B*.TXT exists under that
    // literal name, so it is refused.
    MakeFile("ABC.TXT", DosDateTime(2010, 1, 1));
    MakeFile("B*.TXT", DosDateTime(2010, 1, 1));
    struct Case {
        uint32_t selection;
        uint32_t mode;
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {kSelectUpdate, kModeExtract, "MISSING.TXT", true},
        {kSelectUpdate, kModeExtract, "OLDER.TXT", true},
        {kSelectUpdate, kModeExtract, "SAME.TXT", false},
        {kSelectUpdate, kModeExtract, "NEWER.TXT", false},
        {kSelectFreshen, kModeExtract, "MISSING.TXT", false},
        {kSelectFreshen, kModeExtract, "OLDER.TXT", true},
        {kSelectFreshen, kModeExtract, "SAME.TXT", false},
        {kSelectFreshen, kModeTest, "NEWER.TXT", false},
        {kSelectFreshen, kModeTest, "SUB/A.TXT", true},      // looked for under SUB/
        {kSelectFreshen, kModeTest, "SUB\\A.TXT", true},     // stored with '\'
        {kSelectFreshen, kModeExtract, "A.TXT", false},       // not at the top
        {kSelectFreshen, kModeConsole, "MISSING.TXT", true},  // only extract and test look
        {kSelectUpdate, kModePrint, "NEWER.TXT", true},
        {kSelectAll, kModeExtract, "NEWER.TXT", true},
        // A stored name is a name: '*' and '?' in it match only themselves.
        {kSelectUpdate, kModeExtract, "A*.TXT", true},
        {kSelectUpdate, kModeExtract, "A?C.TXT", true},
        {kSelectFreshen, kModeExtract, "A*", false},
        {kSelectUpdate, kModeExtract, "B*.TXT", false},
    };
    Set(&ZipOptions::directories, false);  // SUB/A.TXT is still looked for under SUB/
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " selection " + std::to_string(c.selection) + " mode " +
                     std::to_string(c.mode));
        Set(&ZipOptions::extractSelection, c.selection);
        Set(&ZipOptions::runMode, c.mode);
        // Every entry shares entryStamp, so only the file on disk and the options change the
        // verdict.
        std::vector<uint8_t> e = MakeEntry({c.name, entryStamp});
        EXPECT_EQ(c.want, CheckExistingFile(settings_, target_, AsEntry(e)));
    }
}

// kSelectAll makes the entry's date irrelevant, so these checks depend only on the directory
// option and the path length.
TEST_F(ExistingFileTest, DirectoryEntriesAndOverlongPaths) {
    Set(&ZipOptions::extractSelection, kSelectAll);
    std::vector<uint8_t> dirEntry = MakeEntry({"SUB/", 0});
    std::vector<uint8_t> file = MakeEntry({"SUB/A.TXT", 0});
    Set(&ZipOptions::directories, true);
    EXPECT_TRUE(CheckExistingFile(settings_, target_, AsEntry(dirEntry)));
    Set(&ZipOptions::directories, false);
    // With directories off, the "SUB/" entry is refused in every mode, while a file inside SUB is
    // still kept.
    for (uint32_t mode : {kModeExtract, kModeTest, kModeConsole, kModePrint}) {
        Set(&ZipOptions::runMode, mode);
        EXPECT_FALSE(CheckExistingFile(settings_, target_, AsEntry(dirEntry)));
        EXPECT_TRUE(CheckExistingFile(settings_, target_, AsEntry(file)));
    }

    // Target directory plus name must fit 259 characters and the terminator.
    Set(&ZipOptions::runMode, kModeExtract);
    Set(&ZipOptions::extractSelection, kSelectUpdate);
    // The length includes the trailing '/'. A target of 40 characters would allow 219-character
    // names and refuse 220.
    const size_t dirLength = std::strlen(target_.path());
    // Built to total exactly 259 characters with the target; tooLong totals 260.
    std::vector<uint8_t> fits = MakeEntry({std::string(259 - dirLength, 'F'), 0});
    std::vector<uint8_t> tooLong = MakeEntry({std::string(260 - dirLength, 'F'), 0});
    std::vector<uint8_t> huge = MakeEntry({std::string(4000, 'F'), 0});
    EXPECT_TRUE(CheckExistingFile(settings_, target_, AsEntry(fits)));   // not on disk: UPDATE keeps it
    EXPECT_FALSE(CheckExistingFile(settings_, target_, AsEntry(tooLong)));
    EXPECT_FALSE(CheckExistingFile(settings_, target_, AsEntry(huge)));
}

}  // namespace
