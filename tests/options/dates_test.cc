// Dates typed in the three field orders, shown back, today's date, and the
// date order chosen for a country.

#include <gtest/gtest.h>

#include <cstdint>

#include "options/dates.h"
#include "options/options.h"
#include "platform/platform.h"

namespace {

uint32_t Date(int year, int month, int day) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16);
}

struct ParseCase {
    int32_t order;
    const char* text;
    int want;
    uint32_t date;
};
const ParseCase kParseCases[] = {
    {kOrderMdy, "123197", 0, Date(1997, 12, 31)},
    {kOrderMdy, "010100", 0, Date(2000, 1, 1)},
    {kOrderMdy, "010179", 0, Date(2079, 1, 1)},
    {kOrderMdy, "010180", 0, Date(1980, 1, 1)},
    {kOrderMdy, "12311997", 0, Date(1997, 12, 31)},
    {kOrderMdy, "12312097", 0, Date(1997, 12, 31)},  // only the last two digits count
    {kOrderMdy, "12311897", 5, 0},                   // century below 19
    {kOrderMdy, "023097", 0, Date(1997, 2, 30)},     // not checked against the month
    {kOrderMdy, "1231997", 5, 0},
    {kOrderMdy, "123119970", 5, 0},
    {kOrderMdy, "12/31/97", 5, 0},
    {kOrderMdy, "12-31-97", 5, 0},
    {kOrderMdy, "", 5, 0},
    {kOrderMdy, "133197", 5, 0},
    {kOrderMdy, "003197", 5, 0},
    {kOrderMdy, "120097", 5, 0},
    {kOrderMdy, "123297", 5, 0},
    {kOrderMdy, "12319a", 5, 0},
    {0, "123197", 0, Date(1997, 12, 31)},  // unknown orders read month-day-year
    {kOrderDmy, "311297", 0, Date(1997, 12, 31)},
    {kOrderDmy, "31121997", 0, Date(1997, 12, 31)},
    {kOrderDmy, "31121897", 5, 0},
    {kOrderDmy, "123197", 5, 0},  // month 31
    {kOrderYmd, "971231", 0, Date(1997, 12, 31)},
    {kOrderYmd, "19971231", 0, Date(1997, 12, 31)},
    {kOrderYmd, "18971231", 5, 0},
    {kOrderYmd, "20050229", 0, Date(2005, 2, 29)},
    {kOrderYmd, "123197", 5, 0},  // month 31
};

TEST(Dates, Parse) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(std::string(c.text) + " in order " + std::to_string(c.order));
        uint32_t date = 0xDEADBEEF;
        EXPECT_EQ(c.want, ParseDateInOrder(c.text, c.order, &date));
        EXPECT_EQ(c.want == 0 ? c.date : 0xDEADBEEF, date);
    }
}

TEST(Dates, Format) {
    struct {
        uint32_t date;
        int32_t order;
        const char* want;
    } cases[] = {
        {Date(1997, 12, 31), kOrderMdy, "12/31/97"},
        {Date(1997, 12, 31), kOrderDmy, "31/12/97"},
        {Date(1997, 12, 31), kOrderYmd, "97/12/31"},
        {Date(2005, 3, 4), kOrderMdy, "03/04/05"},
        {0, kOrderMdy, "01/01/80"},                          // month 0, day 0 show as 1
        {(15u << 21) | (9u << 16), kOrderMdy, "01/09/80"},   // month 15
        {0xFFFFFFFF, kOrderDmy, "31/01/07"},                 // 2107, month 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        char out[16];
        EXPECT_STREQ(c.want, FormatDateInOrder(c.date, c.order, out));
    }
}

TEST(Dates, Today) {
    // TodayDate reads the clock itself: the platform's date just before and
    // just after it bracket its answer, so a run across midnight passes too.
    auto word = [] {
        int year = 0;
        int month = 0;
        int day = 0;
        Os().Today(&year, &month, &day);
        return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
               (static_cast<uint32_t>(day) << 16);
    };
    const uint32_t before = word();
    const uint32_t today = TodayDate();
    const uint32_t after = word();
    EXPECT_TRUE(today == before || today == after)
        << std::hex << today << " is neither " << before << " nor " << after;
}

TEST(Dates, CountryOrders) {
    struct {
        int32_t country;
        int want;
        int32_t order;
    } cases[] = {
        {1, 0, kOrderMdy},    // USA
        {49, 0, kOrderDmy},   // Germany
        {44, 0, kOrderDmy},   // United Kingdom
        {81, 0, kOrderYmd},   // Japan
        {46, 0, kOrderYmd},   // Sweden
        {387, 0, kOrderDmy},  // shared by two keywords
        {999, 1, kOrderDmy},  // unknown: settings untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        ZipOptions o;
        o.dateOrder = kOrderDmy;
        EXPECT_EQ(c.want, SetCountryFor(o, c.country));
        EXPECT_EQ(c.order, o.dateOrder);
    }
}

}  // namespace
