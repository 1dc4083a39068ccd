// platform/platform_state.h: what the real platform remembers between calls.
// Plain records of standard types, held by the Platform object; only the
// platform's own files look inside them.
#pragma once

#include <cstdint>

// The size of a buffer that holds a path: 259 characters and the NUL. Every
// layer sizes its path and name buffers by it.
constexpr uint32_t kPathSize = 260;

namespace posix {

// The file or directory the layer made last, as long as nothing may have
// given it a user.DOSATTRIB attribute or changed its mode behind the layer's
// back. A file made with O_EXCL starts without extended attributes, so the
// attribute need not be read or removed; once its mode has been seen it need
// not be looked up again either. Anything that could attach attributes or
// replace the file forgets the record.
struct FreshRecord {
    bool valid = false;
    bool modeKnown = false;
    uint32_t mode = 0;  // type and permission bits, when known
    char path[kPathSize] = {};
};

// An open directory search; a find handle is its slot index + 1, so 0 never
// names one.
struct SearchSlot {
    bool used = false;
    void* dir = nullptr;    // the open directory (DIR*); null for a one-shot lookup
    char folder[kPathSize] = {};  // the searched directory, ending in '/'
    char pattern[kPathSize] = {};
};
constexpr uint32_t kSearchSlots = 16;

// What is left of a key already begun when a read answered its first code.
struct PendingKey {
    int scan = -1;    // second code of a cursor or function key
    int pushed = -1;  // a byte read after Esc that began the next key
};

// Local date-times in seconds, as mktime answers them. glibc's mktime looks
// at the zone file again on every call (a stat of /etc/localtime per file
// extracted); localtime_r does not. Entries of an archive mostly share a few
// days, so the start of the last local day converted is kept, with whether
// that day is regular: it begins at local midnight, lasts 86400 seconds at
// one UTC offset, and the offset is the same a day before and a day after,
// so no local time of the day is skipped or repeated. Inside a regular day a
// time is its start plus hours, minutes and seconds, which is what mktime
// answers; any other day goes to mktime each time.
class LocalDays {
public:
    // Seconds since the epoch of a ZIP-layout local date-time. Out-of-range
    // fields of a damaged value are held in range rather than carried into
    // the neighbouring field.
    int64_t FromDateTime(uint32_t dateTime);
    // Forgets the day kept (the time zone may have changed).
    void Forget() { *this = LocalDays(); }

private:
    bool valid_ = false;
    bool regular_ = false;
    int year_ = 0, month_ = 0, day_ = 0;
    int64_t start_ = 0;
};

}  // namespace posix
