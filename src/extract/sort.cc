// Placeholder stubs; replaced by entry sorting.
#include "extract/sort.h"

void SortEntries(ZipEntry**, uint32_t, uint32_t, bool) {}
uint32_t EntryRatio(uint32_t, uint32_t) { return 0; }
