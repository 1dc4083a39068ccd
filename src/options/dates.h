// options/dates.h: dates typed in the country's field order, and shown back.
// Dates are digits only: 6 (two-digit year) or 8 (century and year), in the
// date order 2 month-day-year, 3 day-month-year or 4 year-month-day (any other
// order reads as month-day-year). Values are ZIP date-times with time 0.
#pragma once

#include <cstdint>

class ZipOptions;

// Parses the text in the given date order. 0 and *out set, or 5 when the text
// is not a valid date (*out untouched).
int ParseDateInOrder(const char* text, int32_t order, uint32_t* out);
// Writes "%02d/%02d/%02d" in the given date order into out (at least 9
// bytes); answers out. Month 0 or above 12 and day 0 show as 1.
char* FormatDateInOrder(uint32_t dateTime, int32_t order, char* out);
// Today's local date as a date-time with time 0.
uint32_t TodayDate();
// Sets the date order of the settings for a country. 0 (ENVIRONMENT) reads
// the user's locale and also stores its country as the LOCALE setting.
// Answers 0, or 1 when nothing is known about the country (settings
// untouched).
int SetCountryFor(ZipOptions& options, int32_t country);
// The date order the program keeps for a country code (not 0); 0 when the
// country is not known.
int32_t CountryDateOrder(int32_t country);
