// extract/select.h: which entries a run processes.
#pragma once

#include <cstdint>

#include "archive/zipfile.h"

bool SelectEntry(VxZipFile& zf, const ZipEntry* e);
bool CheckExistingFile(VxZipFile& zf, const ZipEntry* e);
bool MatchesFileLists(const SpecLists& lists, const char* name, uint32_t length);
// One cursor each, no backtracking; letter case ignored.
bool MatchSpec(const char* pattern, const char* name);
