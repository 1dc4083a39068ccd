// extract/names.h: member names and output paths as the extraction handles
// them: '/'-separated, cut to the path size.
#pragma once

#include <cstdint>

#include "console/path.h"

// Copies at most kMaxPath bytes of a stored name into out (kPathSize bytes),
// terminates, '\' -> '/'.
void CopyEntryName(char* out, const char* name, uint32_t length);
void ToForwardSlashes(char* text);
// Copies a and then b into out (kPathSize bytes), cut at kMaxPath characters.
void JoinPath(char* out, const char* a, const char* b);
