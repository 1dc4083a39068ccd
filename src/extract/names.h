// extract/names.h: member names and output paths as the extraction handles
// them: '/'-separated, cut to the path size.
#pragma once

#include <cstdint>

#include "console/path.h"

struct ZipEntry;

// Copies at most kMaxPath bytes of a stored name into out (kPathSize bytes),
// terminates, '\' -> '/'.
void CopyEntryName(char* out, const char* name, uint32_t length);
// The entry's name as it is shown, matched and written: UTF-8 where the
// archive says what its bytes mean (flag bit 11, a Unicode Path extra field
// of this name, or a host that writes code page 437), else the stored bytes.
// Into out (kPathSize bytes), cut to kMaxPath bytes without splitting a
// character, '\' -> '/'.
bool CopyConvertedName(char* out, const ZipEntry* e);
// The characters the entry's shown name takes on the screen: its stored
// length when the name is shown as stored, else its UTF-8 characters.
uint32_t ShownNameWidth(const ZipEntry* e);
void ToForwardSlashes(char* text);
// Copies a and then b into out (kPathSize bytes), cut at kMaxPath bytes; a
// part that is UTF-8 is cut on a character boundary.
void JoinPath(char* out, const char* a, const char* b);
