// Placeholder stubs; replaced by entry selection.
#include "extract/select.h"

bool SelectEntry(VxZipFile&, const ZipEntry*) { return true; }
bool CheckExistingFile(VxZipFile&, const ZipEntry*) { return true; }
bool MatchesFileLists(const VxInFile&, const char*, uint32_t) { return true; }
bool MatchSpec(const char*, const char*) { return true; }
