// options/options.h: ZipOptions, the one settings record of the run, and the
// predicates on the run mode. Other modules name a setting by its option
// keyword (the OVERWRITE setting, the MASK setting, the run mode, ...).
#pragma once

#include <cstdint>
#include <vector>

// The options, by id (the option table of parser.cc gives each its keyword).
enum OptionId : uint16_t {
    kOptionExtract = 6,
    kOptionTest = 9,
    kOptionHelp = 10,
    kOptionPrint = 12,
    kOptionConsole = 13,
    kOptionVersion = 20,
    kOptionAfter = 24,
    kOptionBefore = 26,
    kOptionDirectories = 29,
    kOptionExclude = 31,
    kOptionNoExtended = 32,
    kOptionInclude = 38,
    kOptionLocale = 41,
    kOptionMask = 42,
    kOptionMore = 45,
    kOptionNameType = 48,
    kOptionOverwrite = 54,
    kOptionWarning = 55,
    kOptionPassword = 56,
    kOptionSilent = 61,
    kOptionSort = 62,
    kOptionVolume = 70,
};

// Run modes: the id of the option that chose the mode.
constexpr uint32_t kModeExtract = kOptionExtract;
constexpr uint32_t kModeTest = kOptionTest;
constexpr uint32_t kModeHelp = kOptionHelp;
constexpr uint32_t kModePrint = kOptionPrint;
constexpr uint32_t kModeConsole = kOptionConsole;
constexpr uint32_t kModeVersion = kOptionVersion;

// EXTRACT selection.
constexpr uint32_t kSelectAll = 0;
constexpr uint32_t kSelectFreshen = 1;
constexpr uint32_t kSelectUpdate = 2;

// OVERWRITE setting.
constexpr uint32_t kOverwritePrompt = 0;
constexpr uint32_t kOverwriteNever = 1;
constexpr uint32_t kOverwriteAll = 2;

// NAMETYPE setting.
constexpr uint32_t kNameAuto = 0;
constexpr uint32_t kNameShort = 1;
constexpr uint32_t kNameLong = 2;

// Date filter bits.
constexpr uint32_t kFilterAfter = 1;
constexpr uint32_t kFilterBefore = 2;

// SORT codes: the key in bits 0..2, kSortDescending for the reverse order.
// NATURAL and NONE are the order the archive stores its entries in.
enum SortKey : uint32_t {
    kSortNatural = 0,
    kSortName = 2,
    kSortExtension = 3,
    kSortDate = 4,
    kSortSize = 5,
    kSortRatio = 6,
    kSortCrc = 7,
};
constexpr uint32_t kSortDescending = 8;

// Date orders.
constexpr int32_t kOrderMdy = 2;
constexpr int32_t kOrderDmy = 3;
constexpr int32_t kOrderYmd = 4;

// The settings of a run: the defaults, then what the options change.
class ZipOptions {
public:
    ZipOptions();
    ~ZipOptions();
    ZipOptions(const ZipOptions&) = delete;
    ZipOptions& operator=(const ZipOptions&) = delete;

    // Every setting to its default; releases the owned texts (wiped first).
    void SetDefaults();
    // Every run mode but HELP and VERSION needs an archive.
    bool NeedsArchive() const;
    // EXTRACT, TEST, PRINT and CONSOLE process the archive's entries.
    bool ReadsArchive() const;

    uint32_t runMode;            // kMode*
    uint32_t extractSelection;   // kSelect*
    uint32_t overwrite;          // kOverwrite*; changed by the user's answers
    uint32_t nameType;           // kName*
    uint32_t mask;               // a clear bit 0..2 removes that attribute
    bool directories;
    uint32_t dateFilter;         // kFilter* bits
    uint32_t afterDate;          // date-time, time 0
    uint32_t beforeDate;
    uint32_t sortValue;          // the last SORT code given
    bool sortGiven;
    uint32_t sortSetting;        // the SORT code in force
    int32_t locale;              // country code, 0 ENVIRONMENT
    int32_t dateOrder;           // kOrder*
    bool more;
    int32_t moreLines;           // 0: the console's own size
    bool extendedAttributes;     // false once NOEXTENDED is read
    bool password;               // the PASSWORD setting
    char* passwordText;          // owned; null when none
    bool warning;
    bool silent;
    bool volume;
    char* volumeDrive;           // owned; "X:\" or null
    char* printDevice;           // owned; null until PRINT
    std::vector<char*> includeTexts;  // owned copies, in the order given
    std::vector<char*> excludeTexts;
    char optionPrefix1;          // '-'
    char optionPrefix2;          // '/'
    char listPrefix;             // '@'

private:
    void ReleaseTexts();
};

// Fills out (at least 26 characters) with the names of the attributes whose
// bits are clear in mask ("Read-Only", "Hidden", "System", joined by ", "),
// or "None"; answers out.
char* AttributeText(uint32_t mask, char* out);
// The help text: 36 lines, each ended by '\n'.
extern const char kHelpText[];
