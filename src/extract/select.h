// extract/select.h: which entries a run processes.
#pragma once

#include <cstdint>

#include "archive/zipentry.h"
#include "options/specs.h"

class TargetDirectory;
class ZipOptions;

// The include and exclude lists and the AFTER and BEFORE dates.
bool SelectEntry(const ZipOptions& settings, const SpecLists& lists, const ZipEntry* e);
// The FRESHEN and UPDATE test against the files in the target directory, and
// directory entries without DIRECTORIES.
bool CheckExistingFile(const ZipOptions& settings, TargetDirectory& target, const ZipEntry* e);
bool MatchesFileLists(const SpecLists& lists, const char* name, uint32_t length);
// One cursor each, no backtracking; letter case ignored.
bool MatchSpec(const char* pattern, const char* name);
