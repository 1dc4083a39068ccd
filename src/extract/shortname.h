// extract/shortname.h: 8.3 names for FAT volumes.
#pragma once

#include <cstdint>

#include "console/path.h"

// Converts a relative '/'-separated name into 8.3 form, component by
// component, into out (kPathSize bytes).
void ToShortName(const char* name, char* out);

// Short names where the NAMETYPE setting asks for them. The destination is the
// same for every entry of an archive, so its file system is asked once per
// destination, not once per entry: the answer is kept here.
class ShortNameCache {
public:
    // Replaces name (kPathSize bytes, in place) by its short form for nameType
    // (options.h): SHORT always, AUTO when the destination is on FAT.
    void ShortNameIfFat(uint32_t nameType, const char* destination, char* name);

private:
    char lastDestination_[kPathSize] = {};
    bool known_ = false;
    bool lastIsFat_ = false;
};
