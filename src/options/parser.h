// options/parser.h: option keywords with abbreviations, and sub-options.
// The parser reports nothing itself (except an ambiguous sub-option, which ends
// the run with error 3); it answers the error number for the caller to report.
#pragma once

#include <cstdint>

class ZipOptions;

// A handler applies one option: (settings, whole option text, option id) -> 0 or 5.
using OptionHandler = int (*)(ZipOptions&, const char* text, uint16_t id);

struct OptionRow {
    const char* keyword;  // upper case; null ends the table
    uint16_t id;
    OptionHandler handler;
};

struct SubOptionRow {
    const char* keyword;  // upper case, may start with '+' or '-'; null ends the table
    int32_t value;
};

// True for '-' and '/'.
bool IsOptionPrefix(const ZipOptions& options, char c);
// Applies one option (the text after its prefix). 0, or 2 ambiguous, 4 unknown,
// 5 value not accepted.
int ParseOption(ZipOptions& options, const char* text);
// 0 one keyword fits, 1 none, 2 several.
int MatchOption(const char* text, const OptionRow* table, uint16_t* id, int* row);
// 0 one fits (value stored), 1 none; several: banner, then error 3 (no return).
// Error 3 shows the text from the value on to the end of the option text.
int MatchSubOption(const char* text, const SubOptionRow* table, int32_t* value);

extern const OptionRow kOptionTable[];
