// Placeholder stubs; replaced by the options module.
#include "options/options.h"

#include <cstring>

ZipOptions gOptions;
ZipOptions::ZipOptions() { optionPrefix2 = '/'; SetDefaults(); }
ZipOptions::~ZipOptions() { ReleaseTexts(); }
char* ZipOptions::AttributeText(uint32_t, char* out) { strcpy(out, "None"); return out; }
void ZipOptions::ReleaseTexts() {}
void ZipOptions::SetDefaults() {
    runMode = kModeExtract; extractSelection = 0; overwrite = 0; nameType = 0; mask = 0xFFFFFFFF;
    directories = false; dateFilter = 0; afterDate = beforeDate = 0; sortValue = 0; sortGiven = false;
    sortSetting = 0; locale = 0; dateOrder = kOrderMdy; more = false; moreLines = 0;
    extendedAttributes = true; password = false; passwordText = nullptr; warning = false;
    silent = false; volume = false; volumeDrive = nullptr; printDevice = nullptr;
    optionPrefix1 = '-'; listPrefix = '@';
}
bool NeedsArchive() { return gOptions.runMode != kModeHelp && gOptions.runMode != kModeVersion; }
bool ReadsArchive() { return NeedsArchive(); }
void ShowHelp() {}
