// extract/sort.h: the order in which an archive's entries are walked.
#pragma once

#include <cstdint>

#include "archive/zipentry.h"

// Reorders the table ascending by a SORT key (options.h); other values sort
// as kSortNatural, the order the entries lie in the archive. spanned: the
// archive spans disks (that order then compares the disk number first).
void SortEntries(ZipEntry** table, uint32_t count, uint32_t key, bool spanned);
// The saving in parts per thousand, 0 to 1000.
uint32_t EntryRatio(uint64_t compressed, uint64_t uncompressed);
