// options/dates.cc: parsing and showing dates in the date order, today's date,
// and the date order of a country.

#include "options/dates.h"

#include <cstdio>

#include "options/options.h"
#include "platform/platform.h"

namespace {

// The usual way each country of the LOCALE table writes a date. Codes are
// telephone country codes; a few keywords share one code.
struct CountryOrder {
    int32_t code;
    int32_t order;
};
constexpr CountryOrder kCountryOrders[] = {
    {1, kOrderMdy},    // USA
    {2, kOrderYmd},    // Canada (French)
    {3, kOrderDmy},    // Latin America
    {7, kOrderDmy},    // Russia
    {27, kOrderYmd},   // South Africa
    {30, kOrderDmy},   // Greece
    {31, kOrderDmy},   // Netherlands
    {32, kOrderDmy},   // Belgium
    {33, kOrderDmy},   // France
    {34, kOrderDmy},   // Spain
    {36, kOrderYmd},   // Hungary
    {39, kOrderDmy},   // Italy
    {40, kOrderDmy},   // Romania
    {41, kOrderDmy},   // Switzerland
    {43, kOrderDmy},   // Austria
    {44, kOrderDmy},   // United Kingdom
    {45, kOrderDmy},   // Denmark
    {46, kOrderYmd},   // Sweden
    {47, kOrderDmy},   // Norway
    {48, kOrderDmy},   // Poland
    {49, kOrderDmy},   // Germany
    {55, kOrderDmy},   // Brazil
    {61, kOrderDmy},   // Australia
    {64, kOrderDmy},   // New Zealand
    {66, kOrderDmy},   // Thailand
    {81, kOrderYmd},   // Japan
    {82, kOrderYmd},   // Korea
    {86, kOrderYmd},   // China
    {88, kOrderYmd},   // Taiwan
    {90, kOrderDmy},   // Turkey
    {351, kOrderDmy},  // Portugal
    {353, kOrderDmy},  // Ireland
    {354, kOrderDmy},  // Iceland
    {355, kOrderDmy},  // Albania
    {358, kOrderDmy},  // Finland
    {359, kOrderDmy},  // Bulgaria
    {370, kOrderYmd},  // Lithuania
    {371, kOrderDmy},  // Latvia
    {372, kOrderDmy},  // Estonia
    {381, kOrderDmy},  // Serbia, Montenegro
    {385, kOrderDmy},  // Croatia
    {386, kOrderDmy},  // Slovenia
    {387, kOrderDmy},  // Bosnia, Herzegovina
    {389, kOrderDmy},  // Macedonia
    {421, kOrderDmy},  // Czechoslovakia
    {422, kOrderDmy},  // Slovakia
    {785, kOrderDmy},  // Arabic
    {972, kOrderDmy},  // Israel
};

// The date format of the system's country services: 0 month-day-year,
// 1 day-month-year, anything else year-month-day.
int32_t OrderOfFormat(int format) {
    if (format == 0) return kOrderMdy;
    if (format == 1) return kOrderDmy;
    return kOrderYmd;
}

int Pair(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

}  // namespace

int ParseDateInOrder(const char* text, int32_t order, uint32_t* out) {
    int length = 0;
    while (text[length] != '\0') {
        if (text[length] < '0' || text[length] > '9' || length == 8) return 5;
        ++length;
    }
    if (length != 6 && length != 8) return 5;

    // With eight digits the year is two pairs; only the century is checked and
    // only the second pair counts as the year.
    const bool century = length == 8;
    int month = 0;
    int day = 0;
    int year = 0;
    int centuryPair = 19;
    if (order == kOrderDmy) {
        day = Pair(text);
        month = Pair(text + 2);
        if (century) centuryPair = Pair(text + 4);
        year = Pair(text + length - 2);
    } else if (order == kOrderYmd) {
        if (century) centuryPair = Pair(text);
        year = Pair(text + length - 6);
        month = Pair(text + length - 4);
        day = Pair(text + length - 2);
    } else {
        month = Pair(text);
        day = Pair(text + 2);
        if (century) centuryPair = Pair(text + 4);
        year = Pair(text + length - 2);
    }
    if (centuryPair < 19) return 5;
    if (month < 1 || month > 12 || day < 1 || day > 31) return 5;

    // 80..99 are 1980..1999, 00..79 are 2000..2079, whatever the century said.
    const uint32_t since1980 = static_cast<uint32_t>(year >= 80 ? year - 80 : year + 20);
    *out = (since1980 << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16);
    return 0;
}

char* FormatDateInOrder(uint32_t dateTime, int32_t order, char* out) {
    const int year = static_cast<int>(((dateTime >> 25) + 80) % 100);
    int month = static_cast<int>((dateTime >> 21) & 0x0F);
    int day = static_cast<int>((dateTime >> 16) & 0x1F);
    if (month < 1 || month > 12) month = 1;
    if (day == 0) day = 1;
    if (order == kOrderDmy) {
        std::snprintf(out, 9, "%02d/%02d/%02d", day, month, year);
    } else if (order == kOrderYmd) {
        std::snprintf(out, 9, "%02d/%02d/%02d", year, month, day);
    } else {
        std::snprintf(out, 9, "%02d/%02d/%02d", month, day, year);
    }
    return out;
}

uint32_t TodayDate() {
    int year = 1980;
    int month = 1;
    int day = 1;
    Os().Today(&year, &month, &day);
    // The date word holds 1980..2107; a clock outside that range is clamped
    // rather than let it spill into the month bits.
    int since1980 = year - 1980;
    if (since1980 < 0) since1980 = 0;
    if (since1980 > 127) since1980 = 127;
    const uint32_t word = (static_cast<uint32_t>(since1980) << 9) |
                          (static_cast<uint32_t>(month & 0x0F) << 5) |
                          static_cast<uint32_t>(day & 0x1F);
    return word << 16;
}

int32_t CountryDateOrder(int32_t country) {
    for (const CountryOrder& row : kCountryOrders) {
        if (row.code == country) return row.order;
    }
    return 0;
}

int SetCountryFor(ZipOptions& options, int32_t country) {
    if (country == 0) {
        int format = 0;
        int code = 1;
        Os().LocaleDateFormat(&format, &code);
        options.locale = code;
        options.dateOrder = OrderOfFormat(format);
        return 0;
    }
    const int32_t order = CountryDateOrder(country);
    if (order == 0) return 1;
    options.dateOrder = order;
    return 0;
}
