// extract/sort.h: the order in which an archive's entries are walked.
#pragma once

#include <cstdint>

#include "archive/zipentry.h"

// Reorders the table ascending by key (0 position, 2 name, 3 extension,
// 4 date, 5 size, 6 ratio, 7 CRC; other values as 0). spanned: the archive
// spans disks (position then compares the disk number first).
void SortEntries(ZipEntry** table, uint32_t count, uint32_t key, bool spanned);
// The saving in parts per thousand, 0 to 1000.
uint32_t EntryRatio(uint32_t compressed, uint32_t uncompressed);
