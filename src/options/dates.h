// options/dates.h: dates typed in the country's field order, and shown back.
#pragma once

#include <cstdint>

// Parses "MMDDYY"-style digits (6 or 8) in the current date order.
// 0 and *out set, or 5.
int ParseDate(const char* text, uint32_t* out);
// Writes "%02d/%02d/%02d" in the date order into out (at least 9 bytes).
char* FormatDate(uint32_t dateTime, char* out);
// Today's date as a date-time with time 0.
uint32_t TodayDate();
// Sets the date order for a country (0 = the user's environment). 0, or 1 when
// nothing is known about the country.
int SetCountry(int32_t country);
