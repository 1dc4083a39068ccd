// extract/shortname.h: 8.3 names for FAT volumes.
#pragma once

// Converts a relative '/'-separated name into 8.3 form, component by
// component, into out (260 bytes).
void ToShortName(const char* name, char* out);
// Replaces name (260 bytes, in place) by its short form when the NAMETYPE
// setting asks for it: SHORT always, AUTO when the destination is on FAT.
void ShortNameIfFat(const char* destination, char* name);
