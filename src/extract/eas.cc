// Placeholder stubs; replaced by extended attributes.
#include "extract/eas.h"

uint8_t* ReadEaBlock(ZipExtract*, const uint8_t*, uint32_t, uint32_t* s) { *s = 0; return nullptr; }
int WriteEaBlock(const char*, const uint8_t*, uint32_t) { return 1; }
