// Placeholder stubs; replaced by the option parser.
#include "options/parser.h"

#include "options/options.h"

const OptionRow kOptionTable[] = {{nullptr, 0, nullptr}};
bool IsOptionPrefix(const ZipOptions& o, char c) { return c == o.optionPrefix1 || c == o.optionPrefix2; }
int ParseOption(ZipOptions&, const char*) { return 4; }
int MatchOption(const char*, const OptionRow*, uint16_t*, int*) { return 1; }
int MatchSubOption(const char*, const SubOptionRow*, int32_t*) { return 1; }
