// Placeholder stubs; replaced by short names.
#include "extract/shortname.h"

#include <cstring>

void ToShortName(const char* name, char* out) { strcpy(out, name); }
void ShortNameIfFat(const char*, char*) {}
