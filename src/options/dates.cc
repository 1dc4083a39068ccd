// Placeholder stubs; replaced by the dates module.
#include "options/dates.h"

#include <cstring>

int ParseDate(const char*, uint32_t*) { return 5; }
char* FormatDate(uint32_t, char* out) { strcpy(out, "01/01/80"); return out; }
uint32_t TodayDate() { return 0; }
int SetCountry(int32_t) { return 1; }
