// Options: keyword matching with abbreviations, every handler and its values,
// the settings they leave behind, and the options that end the run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "options/dates.h"
#include "options/options.h"
#include "options/parser.h"
#include "platform/platform.h"

namespace {

// The INCLUDE and EXCLUDE texts the parser hands on, in order.
struct RecordedSpecs : OptionListener {
    void Specification(SpecKind kind, const char* text) override {
        texts.emplace_back(kind == SpecKind::kInclude ? "include " : "exclude ");
        texts.back() += text;
    }
    std::vector<std::string> texts;
};

class OptionsTest : public ::testing::Test {
protected:
    int Parse(const char* text) { return ParseOption(settings, text, specs_, &shown_); }
    // Applies the options in order; answers the result of the last one, or of
    // the first that failed.
    int Apply(const std::vector<const char*>& options) {
        for (const char* text : options) {
            int r = Parse(text);
            if (r != 0) return r;
        }
        return 0;
    }
    ZipOptions settings;
    RecordedSpecs specs_;
    const char* shown_ = nullptr;  // the text the report of a refused option shows
};

TEST_F(OptionsTest, DefaultsAndAttributeText) {
    const ZipOptions& o = settings;
    EXPECT_EQ(kModeExtract, o.runMode);
    EXPECT_EQ(kSelectAll, o.extractSelection);
    EXPECT_EQ(kOverwritePrompt, o.overwrite);
    EXPECT_EQ(kNameAuto, o.nameType);
    EXPECT_EQ(0xFFFFFFFFu, o.mask);
    EXPECT_TRUE(o.extendedAttributes);
    EXPECT_FALSE(o.more || o.silent || o.warning || o.volume || o.password || o.directories);
    EXPECT_EQ(0u, o.sortSetting);
    EXPECT_EQ(kOrderMdy, o.dateOrder);
    EXPECT_EQ(nullptr, o.printDevice);
    EXPECT_EQ('-', o.optionPrefix1);
    EXPECT_EQ('/', o.optionPrefix2);
    EXPECT_EQ('@', o.listPrefix);
    EXPECT_TRUE(o.NeedsArchive());
    EXPECT_TRUE(o.ReadsArchive());

    // A record that is not the zero-initialised global starts clean too.
    ZipOptions local;
    EXPECT_EQ(nullptr, local.passwordText);

    char text[32];
    EXPECT_STREQ("None", AttributeText(0xFFFFFFFF, text));
    EXPECT_STREQ("Read-Only, System", AttributeText(~5u, text));
    EXPECT_STREQ("Read-Only, Hidden, System", AttributeText(~7u, text));
    EXPECT_STREQ("Hidden", AttributeText(0xFFFFFFFD, text));
}

// Keyword matching alone: which row, or none, or several.
struct KeywordCase {
    const char* text;
    int want;             // MatchOption result
    const char* keyword;  // the row found when want is 0
};
const KeywordCase kKeywordCases[] = {
    {"t", 0, "TEST"},
    {"te", 0, "TEST"},
    {"TEST", 0, "TEST"},
    {"Test", 0, "TEST"},
    {"ext", 0, "EXTRACT"},
    {"exclude", 0, "EXCLUDE"},
    {"ext=fr", 0, "EXTRACT"},
    {"ext,fr", 0, "EXTRACT"},
    {"nam", 0, "NAMETYPE"},
    {"noe", 0, "NOEXTENDED"},
    {"e", 2, nullptr},  // EXCLUDE, EXTRACT
    {"ex", 2, nullptr},
    {"v", 2, nullptr},  // VERSION, VOLUME
    {"s", 2, nullptr},  // SILENT, SORT
    {"m", 2, nullptr},  // MASK, MORE
    {"n", 2, nullptr},  // NAMETYPE, NOEXTENDED
    {"p", 2, nullptr},  // PASSWORD, PRINT
    {"testing", 1, nullptr},
    {"", 1, nullptr},
    {"=test", 1, nullptr},
    {"-", 1, nullptr},
    {"*", 1, nullptr},
    {"x", 1, nullptr},
};

TEST_F(OptionsTest, MatchOptionKeywords) {
    for (const KeywordCase& c : kKeywordCases) {
        SCOPED_TRACE(c.text);
        uint16_t id = 0;
        int row = -1;
        EXPECT_EQ(c.want, MatchOption(c.text, kOptionTable, &id, &row));
        if (c.want == 0) {
            EXPECT_STREQ(c.keyword, kOptionTable[row].keyword);
            EXPECT_EQ(kOptionTable[row].id, id);
        }
    }
}

TEST_F(OptionsTest, OptionTextsOfAnyLength) {
    // The keyword part is longer than any copy the matcher could hold.
    std::string longKeyword(5000, 'T');
    EXPECT_EQ(4, Parse(longKeyword.c_str()));
    std::string longTest = "TEST" + std::string(200, 'X');
    EXPECT_EQ(4, Parse(longTest.c_str()));
    // A long value behind a short keyword is the value, whole.
    std::string longPassword = "pa=" + std::string(3000, 'k');
    ASSERT_EQ(0, Parse(longPassword.c_str()));
    EXPECT_EQ(std::string(3000, 'k'), settings.passwordText);
}

// One row per behaviour: options applied in order, the result, and one setting.
using Getter = int64_t (*)(const ZipOptions&);
struct SettingCase {
    const char* name;
    std::vector<const char*> options;
    int want;
    Getter get;
    int64_t value;
};
int64_t RunMode(const ZipOptions& o) { return o.runMode; }
int64_t Selection(const ZipOptions& o) { return o.extractSelection; }
int64_t Overwrite(const ZipOptions& o) { return o.overwrite; }
int64_t NameType(const ZipOptions& o) { return o.nameType; }
int64_t Mask(const ZipOptions& o) { return o.mask; }
int64_t Sort(const ZipOptions& o) { return o.sortSetting; }
int64_t More(const ZipOptions& o) { return o.more ? o.moreLines : -1000; }
int64_t Volume(const ZipOptions& o) { return o.volume; }
int64_t Directories(const ZipOptions& o) { return o.directories; }
int64_t Extended(const ZipOptions& o) { return o.extendedAttributes; }
int64_t Silent(const ZipOptions& o) { return o.silent; }
int64_t WarningOn(const ZipOptions& o) { return o.warning; }
int64_t Order(const ZipOptions& o) { return o.dateOrder; }
int64_t Locale(const ZipOptions& o) { return o.locale; }
int64_t After(const ZipOptions& o) { return (o.dateFilter & kFilterAfter) ? static_cast<int64_t>(o.afterDate) : -1; }
int64_t Before(const ZipOptions& o) { return (o.dateFilter & kFilterBefore) ? static_cast<int64_t>(o.beforeDate) : -1; }

constexpr int64_t kDec31st97 = (17ll << 25) | (12 << 21) | (31 << 16);

const SettingCase kSettingCases[] = {
    // Run modes.
    {"console", {"c"}, 0, RunMode, kModeConsole},
    {"help", {"h"}, 0, RunMode, kModeHelp},
    {"version", {"ver"}, 0, RunMode, kModeVersion},
    {"version value", {"ver=mi"}, 0, RunMode, kModeVersion},
    {"version bad value", {"ver=beta"}, 5, RunMode, kModeVersion},
    {"print", {"pr"}, 0, RunMode, kModePrint},
    {"test", {"t"}, 0, RunMode, kModeTest},
    {"extract after test", {"t", "ext"}, 0, RunMode, kModeExtract},
    {"test ignores after comma", {"t,anything"}, 0, RunMode, kModeTest},
    // Selection.
    {"freshen", {"ext=fr"}, 0, Selection, kSelectFreshen},
    {"first keyword only", {"ext=update,freshen"}, 0, Selection, kSelectUpdate},
    {"comma is no value", {"ext,fr"}, 0, Selection, kSelectAll},
    {"test=update", {"test=u"}, 0, Selection, kSelectUpdate},
    {"selection empty", {"ext="}, 5, Selection, kSelectAll},
    {"selection unknown", {"ext=x"}, 5, Selection, kSelectAll},
    {"selection prefix then junk", {"ext=frx"}, 5, Selection, kSelectAll},
    // OVERWRITE and NAMETYPE.
    {"overwrite alone", {"o"}, 0, Overwrite, kOverwriteAll},
    {"overwrite never", {"o=n"}, 0, Overwrite, kOverwriteNever},
    {"overwrite prompt", {"o", "o=p"}, 0, Overwrite, kOverwritePrompt},
    {"overwrite bad", {"o=yes"}, 5, Overwrite, kOverwritePrompt},
    {"nametype alone", {"nam"}, 0, NameType, kNameShort},
    {"nametype long", {"nametype=LONG"}, 0, NameType, kNameLong},
    {"nametype auto", {"nam", "nam=a"}, 0, NameType, kNameAuto},
    // MASK: no value removes all three, keywords combine in order.
    {"mask alone", {"ma"}, 0, Mask, 0xFFFFFFF8},
    {"mask hidden", {"mask=hidden"}, 0, Mask, 0xFFFFFFFD},
    {"mask hidden undone", {"mask=hidden", "mask=-hidden"}, 0, Mask, 0xFFFFFFFF},
    {"mask list", {"mask=all,-system"}, 0, Mask, 0xFFFFFFFC},
    {"mask abbreviations", {"mask=r,s"}, 0, Mask, 0xFFFFFFFA},
    {"mask none", {"ma", "mask=n"}, 0, Mask, 0xFFFFFFFF},
    {"mask plus", {"mask=+READONLY"}, 0, Mask, 0xFFFFFFFE},
    {"mask bad keeps earlier", {"mask=hidden,bogus"}, 5, Mask, 0xFFFFFFFD},
    {"mask trailing comma", {"mask=hidden,"}, 5, Mask, 0xFFFFFFFD},
    // SORT and the run mode in force.
    {"sort alone", {"so"}, 0, Sort, 2},
    {"sort descending date", {"sort=-date"}, 0, Sort, 12},
    {"sort longest match", {"sort=size", "sort=nat"}, 0, Sort, 0},
    {"sort plus", {"sort=+ratio"}, 0, Sort, 6},
    {"sort reversed archive order", {"sort=-none"}, 0, Sort, 8},
    {"sort before print", {"sort=size", "print"}, 0, Sort, 5},
    {"sort after print", {"print", "sort=size"}, 0, Sort, 0},
    {"extract copies sort", {"print", "sort=size", "extract"}, 0, Sort, 5},
    {"test copies sort", {"console", "sort=-crc", "test"}, 0, Sort, 15},
    {"sort after test", {"test", "sort=ext"}, 0, Sort, 3},
    {"sort unknown", {"sort=nax"}, 5, Sort, 0},
    // MORE.
    {"more alone", {"mo"}, 0, More, 0},
    {"more lines", {"more=25"}, 0, More, 25},
    {"more reads leading number", {"more= +12abc"}, 0, More, 12},
    {"more negative", {"more=-3"}, 0, More, -3},
    {"more saturates", {"more=99999999999999"}, 0, More, INT32_MAX},
    {"more zero", {"more=0"}, 5, More, 0},
    {"more no digits", {"more=x"}, 5, More, 0},
    {"more empty", {"more="}, 5, More, 0},
    // Switches; DIRECTORIES takes no value at all.
    {"directories", {"d"}, 0, Directories, 1},
    {"directories value", {"d=x"}, 5, Directories, 1},
    {"directories empty value", {"dir="}, 5, Directories, 1},
    {"noextended", {"noext"}, 0, Extended, 0},
    {"silent", {"si"}, 0, Silent, 1},
    {"warning", {"w"}, 0, WarningOn, 1},
    {"volume", {"vo"}, 0, Volume, 1},
    {"volume two letters", {"vo=ab"}, 5, Volume, 1},
    {"volume digit", {"vo=1"}, 5, Volume, 1},
    {"volume empty", {"vo="}, 5, Volume, 1},
    // LOCALE and dates in the order in force.
    {"locale germany", {"locale=germany"}, 0, Order, kOrderDmy},
    {"locale germany code", {"l=ger"}, 0, Locale, 49},
    {"locale japan", {"l=JA"}, 0, Order, kOrderYmd},
    {"locale us", {"l=ja", "l=us"}, 0, Order, kOrderMdy},
    {"locale shared code", {"l=herz"}, 0, Locale, 387},
    {"locale unknown", {"l=atlantis"}, 5, Order, kOrderMdy},
    {"after", {"a=123197"}, 0, After, kDec31st97},
    {"after eight digits", {"a=12311997"}, 0, After, kDec31st97},
    {"after bad date", {"a=12/31/97"}, 5, After, -1},
    {"before", {"b=010180"}, 0, Before, (1 << 21) | (1 << 16)},
    {"after in day order", {"l=germany", "a=311297"}, 0, After, kDec31st97},
    {"after in year order", {"l=sweden", "a=19971231"}, 0, After, kDec31st97},
    {"order is read when parsing", {"a=123197", "l=germany"}, 0, After, kDec31st97},
};

TEST_F(OptionsTest, SettingsAfterOptions) {
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.name);
        settings.SetDefaults();
        EXPECT_EQ(c.want, Apply(c.options));
        EXPECT_EQ(c.value, c.get(settings));
    }
}

TEST_F(OptionsTest, AfterAloneIsToday) {
    // Today's date taken just before and just after the option bracket the
    // one it reads, so a run across midnight passes as well.
    const uint32_t before = TodayDate();
    ASSERT_EQ(0, Parse("after"));
    const uint32_t after = TodayDate();
    EXPECT_EQ(kFilterAfter, settings.dateFilter);
    EXPECT_TRUE(settings.afterDate == before || settings.afterDate == after)
        << std::hex << settings.afterDate << " is neither " << before << " nor " << after;
}

TEST_F(OptionsTest, LocaleAloneReadsTheEnvironment) {
    int format = -1;
    int country = -1;
    Os().LocaleDateFormat(&format, &country);
    ASSERT_EQ(0, Parse("locale"));
    EXPECT_EQ(country, settings.locale);
    EXPECT_EQ(format == 0 ? kOrderMdy : format == 1 ? kOrderDmy : kOrderYmd, settings.dateOrder);
}

TEST_F(OptionsTest, OwnedTexts) {
    // PRINT: a named device stays when a later PRINT names none.
    ASSERT_EQ(0, Apply({"print"}));
    EXPECT_STREQ("PRN", settings.printDevice);
    ASSERT_EQ(0, Apply({"print=LPT2", "print", "print="}));
    EXPECT_STREQ("LPT2", settings.printDevice);
    ASSERT_EQ(0, Apply({"print=a,b"}));
    EXPECT_STREQ("a,b", settings.printDevice);

    // VOLUME: the letter as typed, with ":\".
    ASSERT_EQ(0, Apply({"volume=c"}));
    EXPECT_STREQ("c:\\", settings.volumeDrive);

    // PASSWORD: the value is copied; an empty one means "ask".
    char text[] = "password=se,cret";
    ASSERT_EQ(0, Parse(text));
    std::memset(text, 'x', sizeof text - 1);  // the caller's buffer is reused
    EXPECT_TRUE(settings.password);
    EXPECT_STREQ("se,cret", settings.passwordText);
    ASSERT_EQ(0, Apply({"pa="}));
    EXPECT_TRUE(settings.password);
    EXPECT_EQ(nullptr, settings.passwordText);

    // INCLUDE and EXCLUDE: the texts are kept in order and applied at once.
    ASSERT_EQ(0, Apply({"include=*.txt", "inc=a\\b", "exclude=*.sym", "include"}));
    ASSERT_EQ(2u, settings.includeTexts.size());
    EXPECT_STREQ("*.txt", settings.includeTexts[0]);
    EXPECT_STREQ("a\\b", settings.includeTexts[1]);
    ASSERT_EQ(1u, settings.excludeTexts.size());
    EXPECT_EQ((std::vector<std::string>{"include *.txt", "include a\\b", "exclude *.sym"}),
              specs_.texts);

    settings.SetDefaults();
    EXPECT_EQ(nullptr, settings.passwordText);
    EXPECT_EQ(nullptr, settings.printDevice);
    EXPECT_EQ(nullptr, settings.volumeDrive);
    EXPECT_TRUE(settings.includeTexts.empty());
}

// An ambiguous sub-option is error 3, whose report shows the text from the
// sub-option on; a refused option's report shows the whole option.
TEST_F(OptionsTest, RefusedOptionsNameTheirText) {
    struct Case {
        const char* text;
        int want;
        const char* shown;
    } cases[] = {
        {"sort=na", 3, "na"},          {"sort=n", 3, "n"},     {"locale=u", 3, "u"},
        {"mask=-", 3, "-"},            {"mask=hidden,+", 3, "+"}, {"ver=m", 3, "m"},
        {"sort=nax", 5, "sort=nax"},   {"bogus", 4, "bogus"},  {"e=x", 2, "e=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, Parse(c.text));
        EXPECT_STREQ(c.shown, shown_);
    }
}

TEST_F(OptionsTest, RunModePredicates) {
    struct {
        const char* option;
        bool needs;
        bool reads;
    } cases[] = {{"ext", true, true},   {"test", true, true},   {"print", true, true},
                 {"console", true, true}, {"help", false, false}, {"version", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_EQ(0, Parse(c.option));
        EXPECT_EQ(c.needs, settings.NeedsArchive());
        EXPECT_EQ(c.reads, settings.ReadsArchive());
    }
}

TEST(HelpText, ThirtySixLinesInTwoColumns) {
    std::vector<std::string> lines;
    const char* p = kHelpText;
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        ASSERT_NE(nullptr, end) << "every line ends with a new line";
        lines.emplace_back(p, end);
        p = end + 1;
    }
    ASSERT_EQ(36u, lines.size());
    for (size_t i = 5; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_GT(lines[i].size(), 13u);
        // Descriptions start in column 13: after a name, a '-'; on a
        // continuation line, 13 spaces.
        if (lines[i][0] == ' ') {
            EXPECT_EQ(std::string(13, ' '), lines[i].substr(0, 13));
            EXPECT_NE(' ', lines[i][13]);
        } else {
            EXPECT_EQ('-', lines[i][12]);
        }
    }
    EXPECT_EQ("Before      -extract files that are newer than or eqaul to a", lines[6]);
    EXPECT_EQ("Silent      -suppress all screen display output while extacting", lines[27]);
    EXPECT_EQ("Warning     -pause after every warning, and prompt to continue or not", lines[35]);
}

}  // namespace
