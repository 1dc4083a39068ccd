// options/parser.cc: the option table, keyword matching with abbreviations,
// and one handler per option.
//
// An option text is a keyword, optionally followed by "=" and a value. The
// keyword part ends at the first "=" or ","; handlers read the value after the
// first "=" of the whole text. Sub-option values end at "," or the end of the
// text; only MASK reads further keywords after ",". Names, passwords, numbers
// and dates take the whole rest of the text. Handlers answer 0, or 5 for a
// value they do not accept.

#include "options/parser.h"

#include <cstdlib>
#include <cstring>

#include "codec/bytes.h"
#include "console/messages.h"
#include "options/dates.h"
#include "options/options.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters, digits, '-' and '+' may start a keyword.
bool StartsKeyword(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '+';
}

// The value: the text after the first "=", or null when there is none.
const char* ValueOf(const char* text) {
    const char* equals = std::strchr(text, '=');
    return equals != nullptr ? equals + 1 : nullptr;
}

// A copy the record owns: option texts from a list file live in a line buffer
// that the next line overwrites. Null when there is no memory for it.
char* CopyText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// ---- Sub-option tables -------------------------------------------------------

const SubOptionRow kSelectionTable[] = {
    {"ALL", static_cast<int32_t>(kSelectAll)},
    {"FRESHEN", static_cast<int32_t>(kSelectFreshen)},
    {"UPDATE", static_cast<int32_t>(kSelectUpdate)},
    {nullptr, 0},
};

const SubOptionRow kOverwriteTable[] = {
    {"PROMPT", static_cast<int32_t>(kOverwritePrompt)},
    {"ALL", static_cast<int32_t>(kOverwriteAll)},
    {"NEVER", static_cast<int32_t>(kOverwriteNever)},
    {nullptr, 0},
};

const SubOptionRow kNameTypeTable[] = {
    {"AUTO", static_cast<int32_t>(kNameAuto)},
    {"SHORT", static_cast<int32_t>(kNameShort)},
    {"LONG", static_cast<int32_t>(kNameLong)},
    {nullptr, 0},
};

const SubOptionRow kVersionTable[] = {
    {"MAJOR", 0},
    {"MINOR", 1},
    {"STEP", 2},
    {nullptr, 0},
};

// DIRECTORIES takes no value: every value fits no row.
const SubOptionRow kNoValueTable[] = {
    {nullptr, 0},
};

// A value of 0 or more is ORed into the mask (the attribute stays), a negative
// one ANDed (the attribute is removed).
const SubOptionRow kMaskTable[] = {
    {"HIDDEN", -3},   {"+HIDDEN", -3},   {"-HIDDEN", 2},
    {"SYSTEM", -5},   {"+SYSTEM", -5},   {"-SYSTEM", 4},
    {"READONLY", -2}, {"+READONLY", -2}, {"-READONLY", 1},
    {"NONE", 7},      {"ALL", -8},       {nullptr, 0},
};

// SORT: a key, ascending unless its keyword starts with '-'.
constexpr int32_t Up(SortKey key) { return static_cast<int32_t>(key); }
constexpr int32_t Down(SortKey key) { return static_cast<int32_t>(key | kSortDescending); }
const SubOptionRow kSortTable[] = {
    {"CRC", Up(kSortCrc)},         {"-CRC", Down(kSortCrc)},        {"+CRC", Up(kSortCrc)},
    {"DATE", Up(kSortDate)},       {"-DATE", Down(kSortDate)},      {"+DATE", Up(kSortDate)},
    {"EXTENSION", Up(kSortExtension)}, {"-EXTENSION", Down(kSortExtension)},
    {"+EXTENSION", Up(kSortExtension)},
    {"NAME", Up(kSortName)},       {"-NAME", Down(kSortName)},      {"+NAME", Up(kSortName)},
    {"NATURAL", Up(kSortNatural)}, {"-NATURAL", Down(kSortNatural)}, {"+NATURAL", Up(kSortNatural)},
    {"NONE", Up(kSortNatural)},    {"-NONE", Down(kSortNatural)},   {"+NONE", Up(kSortNatural)},
    {"RATIO", Up(kSortRatio)},     {"-RATIO", Down(kSortRatio)},    {"+RATIO", Up(kSortRatio)},
    {"SIZE", Up(kSortSize)},       {"-SIZE", Down(kSortSize)},      {"+SIZE", Up(kSortSize)},
    {nullptr, 0},
};

// The LOCALE countries and their telephone country codes, 0 the user's own
// environment.
const SubOptionRow kCountryTable[] = {
    {"ENVIRONMENT", 0},     {"ARABIC", 785},      {"AUSTRALIA", 61},
    {"BELGIUM", 32},        {"BRAZIL", 55},       {"CANADA", 2},
    {"CZECHOSLOVAKIA", 421}, {"DENMARK", 45},     {"FINLAND", 358},
    {"FRANCE", 33},         {"GERMANY", 49},      {"ISRAEL", 972},
    {"HUNGARY", 36},        {"ICELAND", 354},     {"ITALY", 39},
    {"JAPAN", 81},          {"KOREA", 82},        {"LATIN", 3},
    {"NETHERLANDS", 31},    {"NORWAY", 47},       {"CHINA", 86},
    {"POLAND", 48},         {"PORTUGAL", 351},    {"SPAIN", 34},
    {"SWEDEN", 46},         {"SWITZERLAND", 41},  {"TAIWAN", 88},
    {"TURKEY", 90},         {"USA", 1},           {"UK", 44},
    {"RUSSIA", 7},          {"AFRICA", 27},       {"GREECE", 30},
    {"ROMANIA", 40},        {"NEWZEALAND", 64},   {"THAILAND", 66},
    {"BULGARIA", 359},      {"LITHUANIA", 370},   {"LATVIA", 371},
    {"ESTONIA", 372},       {"SERBIA", 381},      {"CROATIA", 385},
    {"SLOVENIA", 386},      {"BOSNIA", 387},      {"MACEDONIA", 389},
    {"AUSTRIA", 43},        {"IRELAND", 353},     {"ALBANIA", 355},
    {"SLOVAKIA", 422},      {"MONTENEGRO", 381},  {"HERZOGOVINA", 387},
    {nullptr, 0},
};

// Matches a sub-option against a table: 0 and *out set when one row fits,
// 5 (no value, or it fits no row) or 3 (several rows fit; the report then
// shows the text from the sub-option on).
int SubOption(OptionCall& call, const char* value, const SubOptionRow* table, int32_t* out) {
    if (value == nullptr) return kErrBadSubOption;
    const int match = MatchSubOption(value, table, out);
    if (match == 0) return 0;
    if (match == 1) return kErrBadSubOption;
    call.shown = value;
    return kErrAmbiguousSubOption;
}

// Keeps a copy of text in *field, in place of what it held. False when there
// is no memory for the copy.
bool ReplaceText(char** field, const char* text) {
    std::free(*field);
    *field = CopyText(text);
    return *field != nullptr;
}

// ---- Handlers ------------------------------------------------------------------

int DateOption(OptionCall& call, uint32_t filterBit, uint32_t* date) {
    ZipOptions& o = call.options;
    const char* value = ValueOf(call.text);
    uint32_t parsed = 0;
    if (value == nullptr) {
        parsed = TodayDate();
    } else if (ParseDateInOrder(value, o.dateOrder, &parsed) != 0) {
        return kErrBadSubOption;
    }
    o.dateFilter |= filterBit;
    *date = parsed;
    return 0;
}

int OnAfter(OptionCall& call) {
    return DateOption(call, kFilterAfter, &call.options.afterDate);
}

int OnBefore(OptionCall& call) {
    return DateOption(call, kFilterBefore, &call.options.beforeDate);
}

// CONSOLE, HELP and PRINT's run-mode part: the option id is the run mode.
int OnRunMode(OptionCall& call) {
    call.options.runMode = call.id;
    return 0;
}

int OnDirectories(OptionCall& call) {
    call.options.directories = true;
    const char* value = ValueOf(call.text);
    int32_t unused = 0;
    return value != nullptr ? SubOption(call, value, kNoValueTable, &unused) : 0;
}

// INCLUDE and EXCLUDE: the text is kept for the driver, and handed on at once
// to be applied (a list file read, or one specification added).
int SpecOption(OptionCall& call, SpecKind kind) {
    ZipOptions& o = call.options;
    const char* value = ValueOf(call.text);
    if (value == nullptr) return 0;
    char* copy = CopyText(value);
    if (copy == nullptr) return kErrNoInputMemory;
    (kind == SpecKind::kExclude ? o.excludeTexts : o.includeTexts).push_back(copy);
    call.listener.Specification(kind, copy);
    return 0;
}

int OnExclude(OptionCall& call) { return SpecOption(call, SpecKind::kExclude); }
int OnInclude(OptionCall& call) { return SpecOption(call, SpecKind::kInclude); }

// EXTRACT and TEST: the run mode, the selection, and a SORT given before.
int OnExtractOrTest(OptionCall& call) {
    ZipOptions& o = call.options;
    o.runMode = call.id;
    const char* value = ValueOf(call.text);
    if (value != nullptr) {
        int32_t selection = 0;
        if (int r = SubOption(call, value, kSelectionTable, &selection)) return r;
        o.extractSelection = static_cast<uint32_t>(selection);
    }
    if (o.sortGiven) o.sortSetting = o.sortValue;
    return 0;
}

int OnLocale(OptionCall& call) {
    ZipOptions& o = call.options;
    const char* value = ValueOf(call.text);
    int32_t country = 0;
    if (value != nullptr) {
        if (int r = SubOption(call, value, kCountryTable, &country)) return r;
    }
    o.locale = country;
    if (SetCountryFor(o, country) != 0) o.dateOrder = kOrderMdy;
    return 0;
}

int OnMask(OptionCall& call) {
    ZipOptions& o = call.options;
    const char* value = ValueOf(call.text);
    if (value == nullptr) {
        o.mask &= ~7u;  // read-only, hidden and system are removed
        return 0;
    }
    // Keywords apply left to right; the first that fits nothing ends the
    // option with the ones before it already applied.
    for (const char* keyword = value;;) {
        int32_t v = 0;
        if (int r = SubOption(call, keyword, kMaskTable, &v)) return r;
        if (v >= 0) {
            o.mask |= static_cast<uint32_t>(v);
        } else {
            o.mask &= static_cast<uint32_t>(v);
        }
        const char* comma = std::strchr(keyword, ',');
        if (comma == nullptr) return 0;
        keyword = comma + 1;
    }
}

// Reads a decimal number the way the C library's atol does: blanks, a sign,
// digits; stops at the first other character. Saturates instead of
// overflowing.
int32_t ReadNumber(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX) n = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    return static_cast<int32_t>(n);
}

int OnMore(OptionCall& call) {
    ZipOptions& o = call.options;
    o.more = true;
    const char* value = ValueOf(call.text);
    if (value == nullptr) return 0;
    const int32_t lines = ReadNumber(value);
    if (lines == 0) return kErrBadSubOption;
    o.moreLines = lines;
    return 0;
}

int OnNameType(OptionCall& call) {
    int32_t v = static_cast<int32_t>(kNameShort);
    const char* value = ValueOf(call.text);
    if (value != nullptr) {
        if (int r = SubOption(call, value, kNameTypeTable, &v)) return r;
    }
    call.options.nameType = static_cast<uint32_t>(v);
    return 0;
}

int OnNoExtended(OptionCall& call) {
    call.options.extendedAttributes = false;
    return 0;
}

int OnOverwrite(OptionCall& call) {
    int32_t v = static_cast<int32_t>(kOverwriteAll);
    const char* value = ValueOf(call.text);
    if (value != nullptr) {
        if (int r = SubOption(call, value, kOverwriteTable, &v)) return r;
    }
    call.options.overwrite = static_cast<uint32_t>(v);
    return 0;
}

// The option text itself stays as it is; the command-line reader wipes the
// password from the argument vector once the option has been applied.
int OnPassword(OptionCall& call) {
    ZipOptions& o = call.options;
    o.password = true;
    if (o.passwordText != nullptr) {
        SecureZero(o.passwordText, std::strlen(o.passwordText));
        std::free(o.passwordText);
        o.passwordText = nullptr;
    }
    const char* value = ValueOf(call.text);
    if (value == nullptr || value[0] == '\0') return 0;
    o.passwordText = CopyText(value);
    return o.passwordText != nullptr ? 0 : kErrNoInputMemory;
}

// A named device replaces the previous one; PRINT without one keeps it.
int OnPrint(OptionCall& call) {
    ZipOptions& o = call.options;
    o.runMode = call.id;
    const char* value = ValueOf(call.text);
    if (value != nullptr && value[0] != '\0') {
        if (!ReplaceText(&o.printDevice, value)) return kErrNoInputMemory;
    } else if (o.printDevice == nullptr) {
        if (!ReplaceText(&o.printDevice, "PRN")) return kErrNoInputMemory;
    }
    return 0;
}

int OnSilent(OptionCall& call) {
    call.options.silent = true;
    return 0;
}

// SORT takes effect now only in an EXTRACT or TEST run mode; EXTRACT or TEST
// read later copy it in. After PRINT or CONSOLE it waits for one of those.
int OnSort(OptionCall& call) {
    ZipOptions& o = call.options;
    o.sortValue = kSortName;
    const char* value = ValueOf(call.text);
    if (value != nullptr) {
        int32_t code = 0;
        if (int r = SubOption(call, value, kSortTable, &code)) return r;
        o.sortValue = static_cast<uint32_t>(code);
    }
    o.sortGiven = true;
    if (o.runMode == kModeExtract || o.runMode == kModeTest) o.sortSetting = o.sortValue;
    return 0;
}

int OnVersion(OptionCall& call) {
    call.options.runMode = call.id;
    int32_t unused = 0;
    const char* value = ValueOf(call.text);
    return value != nullptr ? SubOption(call, value, kVersionTable, &unused) : 0;
}

int OnVolume(OptionCall& call) {
    ZipOptions& o = call.options;
    o.volume = true;
    const char* value = ValueOf(call.text);
    if (value == nullptr) return 0;
    const char letter = value[0];
    const bool isLetter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    if (!isLetter || value[1] != '\0') return kErrBadSubOption;
    const char drive[4] = {letter, ':', '\\', '\0'};
    return ReplaceText(&o.volumeDrive, drive) ? 0 : kErrNoInputMemory;
}

int OnWarning(OptionCall& call) {
    call.options.warning = true;
    return 0;
}

}  // namespace

const OptionRow kOptionTable[] = {
    {"AFTER", kOptionAfter, OnAfter},
    {"BEFORE", kOptionBefore, OnBefore},
    {"CONSOLE", kOptionConsole, OnRunMode},
    {"DIRECTORIES", kOptionDirectories, OnDirectories},
    {"EXCLUDE", kOptionExclude, OnExclude},
    {"EXTRACT", kOptionExtract, OnExtractOrTest},
    {"HELP", kOptionHelp, OnRunMode},
    {"INCLUDE", kOptionInclude, OnInclude},
    {"LOCALE", kOptionLocale, OnLocale},
    {"MASK", kOptionMask, OnMask},
    {"MORE", kOptionMore, OnMore},
    {"NAMETYPE", kOptionNameType, OnNameType},
    {"NOEXTENDED", kOptionNoExtended, OnNoExtended},
    {"OVERWRITE", kOptionOverwrite, OnOverwrite},
    {"PASSWORD", kOptionPassword, OnPassword},
    {"PRINT", kOptionPrint, OnPrint},
    {"SILENT", kOptionSilent, OnSilent},
    {"SORT", kOptionSort, OnSort},
    {"TEST", kOptionTest, OnExtractOrTest},
    {"VERSION", kOptionVersion, OnVersion},
    {"VOLUME", kOptionVolume, OnVolume},
    {"WARNING", kOptionWarning, OnWarning},
    {nullptr, 0, nullptr},
};

bool IsOptionPrefix(const ZipOptions& options, char c) {
    return c == options.optionPrefix1 || c == options.optionPrefix2;
}

int ParseOption(ZipOptions& options, const char* text, OptionListener& listener,
                const char** shown) {
    *shown = text;
    uint16_t id = 0;
    int row = 0;
    const int match = MatchOption(text, kOptionTable, &id, &row);
    if (match == 1) return kErrUnknownOption;
    if (match == 2) return kErrAmbiguousOption;
    OptionCall call{options, text, id, listener, text};
    const int result = kOptionTable[row].handler(call);
    *shown = call.shown;
    return result;
}

int MatchOption(const char* text, const OptionRow* table, uint16_t* id, int* row) {
    if (!StartsKeyword(text[0])) return 1;

    // Only the keyword part (up to "=" or ",") takes part. A part longer than
    // the copy cannot fit any keyword: the copy still has characters beyond the
    // longest keyword, so no row becomes a candidate.
    constexpr size_t kCopySize = 80;
    char copy[kCopySize];
    size_t length = 0;
    while (length < kCopySize - 1 && text[length] != '\0' && text[length] != '=' &&
           text[length] != ',') {
        copy[length] = Upper(text[length]);
        ++length;
    }
    copy[length] = '\0';

    size_t best = 0;
    int count = 0;
    for (int r = 0; table[r].keyword != nullptr; ++r) {
        const char* keyword = table[r].keyword;
        size_t n = 0;
        while (keyword[n] != '\0' && keyword[n] == copy[n]) ++n;
        if (copy[n] != '\0') continue;  // typed more than this keyword holds
        if (n > best) {
            best = n;
            count = 1;
        } else if (n == best && best != 0) {
            ++count;
        } else {
            continue;
        }
        *id = table[r].id;
        *row = r;
    }
    if (count == 0) return 1;
    return count == 1 ? 0 : 2;
}

int MatchSubOption(const char* text, const SubOptionRow* table, int32_t* value) {
    if (!StartsKeyword(text[0])) return 1;

    // i grows with the longest match so far; a row counts only when it agrees
    // with those i characters, so the longest match wins and rows that share
    // the matched part but stop or differ right after it make it ambiguous.
    size_t i = 0;
    int count = 0;
    int32_t found = 0;
    for (int r = 0; table[r].keyword != nullptr; ++r) {
        const char* keyword = table[r].keyword;
        if (keyword[0] != Upper(text[0])) continue;
        size_t j = 0;
        while (j < i && keyword[j] != '\0' && keyword[j] == Upper(text[j])) ++j;
        if (j < i) continue;
        if (keyword[i] == Upper(text[i])) {
            while (keyword[i] != '\0' && keyword[i] == Upper(text[i])) ++i;
            count = 1;
            found = table[r].value;
        } else {
            ++count;
        }
    }
    if (text[i] != '\0' && text[i] != '=' && text[i] != ',') return 1;
    if (count == 0) return 1;
    if (count >= 2) return 2;
    *value = found;
    return 0;
}
