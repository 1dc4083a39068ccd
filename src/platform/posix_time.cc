// Time and locale: ZIP-layout local date-times to and from seconds, today's
// date, and the user's date order.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix_internal.h"

namespace {

// Packs the fields into the ZIP layout: years since 1980 in bits 25-31, month 1-12 in 21-24, day
// in 16-20, hour in 11-15, minute in 5-10 and half the seconds in 0-4. For 14:30:17 the seconds
// field is 8, so odd seconds are lost.
uint32_t PackDateTime(const struct tm& t) {
    return (uint32_t(t.tm_year - 80) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
           (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) |
           (uint32_t(t.tm_min) << 5) | uint32_t(t.tm_sec / 2);
}

bool FieldsAre(const struct tm& t, int year, int month, int day, int hour, int min, int sec) {
    return t.tm_year == year && t.tm_mon == month && t.tm_mday == day && t.tm_hour == hour &&
           t.tm_min == min && t.tm_sec == sec;
}

// Whether the local day starting at start is regular (see LocalDays).
bool RegularDay(time_t start, int year, int month, int day) {
    // Probes the previous midnight, this midnight, 23:59:59 and the next day's last second. The
    // day is regular only when both of its ends show those clock times on the asked date and all
    // four probes share one UTC offset, so each second is start plus its clock time.
    struct tm before, first, last, after;
    time_t dayBefore = start - 86400, lastSecond = start + 86399, dayAfter = start + 2 * 86400 - 1;
    if (localtime_r(&dayBefore, &before) == nullptr || localtime_r(&start, &first) == nullptr ||
        localtime_r(&lastSecond, &last) == nullptr || localtime_r(&dayAfter, &after) == nullptr)
        return false;
    return FieldsAre(first, year, month, day, 0, 0, 0) &&
           FieldsAre(last, year, month, day, 23, 59, 59) && before.tm_gmtoff == first.tm_gmtoff &&
           last.tm_gmtoff == first.tm_gmtoff && after.tm_gmtoff == first.tm_gmtoff;
}

}  // namespace

namespace posix {

// Clamps to what the layout holds: a failed conversion or a year before 1980 gives the lowest
// value, and one after 2107 gives the highest.
uint32_t ToDateTime(int64_t unixSeconds) {
    time_t t = time_t(unixSeconds);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80)
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
    if (local.tm_year > 207) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) |
                                    (59u << 5) | 29u;  // 2107-12-31 23:59:58
    return PackDateTime(local);
}

// The fields can hold values no clock shows, such as hour 31, so each is clamped. A day past the
// month's end stays: mktime turns April 31 midnight into May 1, RegularDay then fails, and mktime
// on the full fields decides.
int64_t LocalDays::FromDateTime(uint32_t dateTime) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = int((dateTime >> 25) & 0x7F) + 80;
    t.tm_mon = int((dateTime >> 21) & 0x0F) - 1;
    t.tm_mday = int((dateTime >> 16) & 0x1F);
    t.tm_hour = int((dateTime >> 11) & 0x1F);
    t.tm_min = int((dateTime >> 5) & 0x3F);
    t.tm_sec = int(dateTime & 0x1F) * 2;
    if (t.tm_mon < 0) t.tm_mon = 0;
    if (t.tm_mon > 11) t.tm_mon = 11;
    if (t.tm_mday < 1) t.tm_mday = 1;
    if (t.tm_hour > 23) t.tm_hour = 23;
    if (t.tm_min > 59) t.tm_min = 59;
    if (t.tm_sec > 59) t.tm_sec = 58;
    t.tm_isdst = -1;

    // Only the last date asked for is cached, and the object is reset first so nothing from an
    // older day survives.
    if (!valid_ || year_ != t.tm_year || month_ != t.tm_mon || day_ != t.tm_mday) {
        struct tm midnight;
        std::memset(&midnight, 0, sizeof midnight);
        midnight.tm_year = t.tm_year;
        midnight.tm_mon = t.tm_mon;
        midnight.tm_mday = t.tm_mday;
        midnight.tm_isdst = -1;
        *this = LocalDays();
        valid_ = true;
        year_ = t.tm_year;
        month_ = t.tm_mon;
        day_ = t.tm_mday;
        const time_t start = mktime(&midnight);
        start_ = int64_t(start);
        regular_ = start != time_t(-1) && RegularDay(start, t.tm_year, t.tm_mon, t.tm_mday);
    }
    // On a regular day 14:30:16 is start_ plus 52216; on other days mktime works out the offset.
    if (regular_) return start_ + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    return int64_t(mktime(&t));
}

}  // namespace posix

void Platform::Today(int* year, int* month, int* day) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    *year = t.tm_year + 1900;
    *month = t.tm_mon + 1;
    *day = t.tm_mday;
}

void Platform::LocaleDateFormat(int* dateFormat, int* country) {
    // Switch to the user's locale for the two categories read here, then back.
    char savedTime[128] = "C";
    // setlocale may overwrite the name it returns on a later call, so each name is copied before
    // switching.
    char savedPhone[128] = "C";
    if (const char* s = setlocale(LC_TIME, nullptr)) std::snprintf(savedTime, sizeof savedTime, "%s", s);
    if (const char* s = setlocale(LC_TELEPHONE, nullptr))
        std::snprintf(savedPhone, sizeof savedPhone, "%s", s);
    setlocale(LC_TIME, "");
    setlocale(LC_TELEPHONE, "");

    // The order in which day, month and year appear in the date format.
    const char* format = nl_langinfo(D_FMT);
    // Each first conversion of a kind takes the next position, with flags after % skipped:
    // %d.%m.%Y gives day 0, month 1 and year 2, and %F puts the year first.
    int day = -1, month = -1, year = -1, at = 0;
    for (const char* p = format; p != nullptr && *p; ++p) {
        if (*p != '%' || p[1] == '\0') continue;
        char c = *++p;
        while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^') && p[1])
            c = *++p;
        if ((c == 'd' || c == 'e') && day < 0) day = at++;
        else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && month < 0) month = at++;
        else if ((c == 'y' || c == 'Y' || c == 'C' || c == 'G') && year < 0) year = at++;
        else if (c == 'F' && year < 0) { year = at++; month = at++; day = at++; }
        else if (c == 'D' && month < 0) { month = at++; day = at++; year = at++; }
    }
    if (year == 0) *dateFormat = 2;
    else if (day >= 0 && month >= 0 && day < month) *dateFormat = 1;
    else *dateFormat = 0;

    *country = 1;
    const char* prefix = nl_langinfo(_NL_TELEPHONE_INT_PREFIX);
    if (prefix != nullptr && *prefix) {
        int code = std::atoi(prefix);
        if (code > 0 && code < 10000) *country = code;
    }
    setlocale(LC_TIME, savedTime);
    setlocale(LC_TELEPHONE, savedPhone);
}
