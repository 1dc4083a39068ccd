// options/options.cc: the settings record, its defaults and owned texts, the
// run-mode predicates and the help text.

#include "options/options.h"

#include <cstdlib>
#include <cstring>

#include "codec/bytes.h"

// The help text, one piece so that paging applies to all of it. The option
// names start in column 1, the descriptions in column 13.
const char kHelpText[] =
    "Extracts files from a zipfile to their original name, size, date & attributes\n"
    "\n"
    "Usage: VORSFX [options] [files...]\n"
    "\n"
    "Options are:\n"
    "After       -extract files that are older than a specified date\n"
    "Before      -extract files that are newer than or eqaul to a\n"
    "             specified date\n"
    "Console     -extract and display files on your screen\n"
    "Directories -recreate directory path names while extracting includes\n"
    "             sub-directories\n"
    "Exclude     -exclude files from being extracted\n"
    "Extract     -extract files from the self-extracting file(default)\n"
    "Help        -displays this help screen\n"
    "Include     -include files to extract\n"
    "Locale      -reads the system locale environment value that defines\n"
    "             the valid formats for all date and time fields entered\n"
    "             using VORDEX for OS/2\n"
    "Mask        -remove file attributes of files when extracting\n"
    "More        -pause after one screenful of output and prompt to continue\n"
    "NoExtended  -suppress the storing of extended attributes\n"
    "Nametype    -it sets the extracted name to the desired format upon\n"
    "             extraction\n"
    "Overwrite   -determine whether or not to overwrite files on your hard\n"
    "             drive with the files being extracted\n"
    "Password    -include a password with extracting\n"
    "Print       -print a file within the self-extracting file\n"
    "Silent      -suppress all screen display output while extacting\n"
    "             files.  Only output to standard out is suppressed,\n"
    "             while output to standard error is not suppressed\n"
    "Sort        -sort files when extracting\n"
    "Test        -test the integrity of files within the self-extracting file\n"
    "Version     -determine the version of VORDEX of OS/2 that created the\n"
    "             self-extracting file\n"
    "Volume      -restore the volume label\n"
    "Warning     -pause after every warning, and prompt to continue or not\n";

namespace {

// The pointer is taken by reference and set to null after the free, so a later ReleaseTexts or
// SetDefaults finds nothing to free twice.
void FreeText(char*& text) {
    std::free(text);
    text = nullptr;
}

}  // namespace

// The owned pointers start empty so that the first SetDefaults has nothing to
// release, also for a record that is not a zero-initialised global.
ZipOptions::ZipOptions() : passwordText(nullptr), volumeDrive(nullptr), printDevice(nullptr) {
    // optionPrefix2 is set only here, so a later SetDefaults keeps it, while optionPrefix1 and
    // listPrefix are reset on each call.
    optionPrefix2 = '/';
    SetDefaults();
}

ZipOptions::~ZipOptions() { ReleaseTexts(); }

// A clear bit names its attribute and a set bit skips it. For example, mask 0xFFFFFFFA has bits 0
// and 2 clear and gives "Read-Only, System". With all three clear, the text "Read-Only, Hidden,
// System" has 25 characters plus the terminator, which is where the 26 comes from.
char* AttributeText(uint32_t maskBits, char* out) {
    static const char* const kNames[3] = {"Read-Only", "Hidden", "System"};
    // out starts empty so that strcat appends to it, and so the separator test can tell whether a
    // name is already written.
    out[0] = '\0';
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if ((maskBits & (1u << bit)) != 0) continue;
        if (out[0] != '\0') std::strcat(out, ", ");
        std::strcat(out, kNames[bit]);
    }
    // This branch is reached only when bits 0..2 are all set, for example with the default mask
    // 0xFFFFFFFF.
    if (out[0] == '\0') std::strcpy(out, "None");
    return out;
}

void ZipOptions::ReleaseTexts() {
    // The password is wiped before it is freed, so its bytes do not stay behind in released
    // memory. The null test comes first because strlen needs a terminated text.
    if (passwordText != nullptr) SecureZero(passwordText, std::strlen(passwordText));
    FreeText(passwordText);
    FreeText(volumeDrive);
    FreeText(printDevice);
    // Each entry is its own malloc'd copy owned by the record. Clearing the vectors afterwards
    // means no freed pointer is left in them for the next release.
    for (char* text : includeTexts) std::free(text);
    for (char* text : excludeTexts) std::free(text);
    includeTexts.clear();
    excludeTexts.clear();
}

void ZipOptions::SetDefaults() {
    // The earlier texts are released first, so a second SetDefaults drops any password, device,
    // drive and specifications already read.
    ReleaseTexts();
    runMode = kModeExtract;
    extractSelection = kSelectAll;
    overwrite = kOverwritePrompt;
    nameType = kNameAuto;
    // With all bits set, no attribute is removed until MASK clears bits 0..2.
    mask = 0xFFFFFFFFu;
    directories = false;
    dateFilter = 0;
    afterDate = 0;
    beforeDate = 0;
    sortValue = 0;
    sortGiven = false;
    // 0 is kSortNatural, the archive's own order, until a SORT is given and EXTRACT or TEST puts
    // it in force.
    sortSetting = 0;
    locale = 0;
    dateOrder = kOrderMdy;
    more = false;
    moreLines = 0;
    extendedAttributes = true;
    password = false;
    warning = false;
    silent = false;
    volume = false;
    optionPrefix1 = '-';
    listPrefix = '@';
}

// Any run mode other than HELP or VERSION counts, including values not listed. ReadsArchive, by
// contrast, answers false for those unlisted values.
bool ZipOptions::NeedsArchive() const { return runMode != kModeHelp && runMode != kModeVersion; }

bool ZipOptions::ReadsArchive() const {
    switch (runMode) {
        case kModeExtract:
        case kModeTest:
        case kModePrint:
        case kModeConsole:
            return true;
        default:
            return false;
    }
}
