// options/parser.h: option keywords with abbreviations, and sub-options.
// The parser neither prints nor ends the run: it answers the number of the
// report for the caller to give. INCLUDE and EXCLUDE texts, which the command
// line's reader applies at once, are handed to it through a listener.
#pragma once

#include <cstdint>

class ZipOptions;

enum class SpecKind { kInclude, kExclude };

// Whoever reads options learns here of the INCLUDE and EXCLUDE texts as they
// are met (besides the copies the settings keep).
class OptionListener {
public:
    virtual ~OptionListener() = default;
    virtual void Specification(SpecKind kind, const char* text) = 0;
};

// One option being applied: the settings, the option text (after its
// prefix), its id, its listener, and the text the report of a refused option
// shows (the option text unless the handler names another).
struct OptionCall {
    ZipOptions& options;
    const char* text;
    uint16_t id;
    OptionListener& listener;
    const char* shown;
};

// A handler applies one option: 0, or the number of the report that refuses it.
using OptionHandler = int (*)(OptionCall& call);

struct OptionRow {
    const char* keyword;  // upper case; null ends the table
    uint16_t id;          // OptionId
    OptionHandler handler;
};

struct SubOptionRow {
    const char* keyword;  // upper case, may start with '+' or '-'; null ends the table
    int32_t value;
};

// True for '-' and '/'.
bool IsOptionPrefix(const ZipOptions& options, char c);
// Applies one option (the text after its prefix). 0, or 2 ambiguous, 3
// ambiguous sub-option, 4 unknown, 5 value not accepted, 100 no memory; the
// report shows *shown: the option text, for 3 the text from the sub-option on.
int ParseOption(ZipOptions& options, const char* text, OptionListener& listener,
                const char** shown);
// 0 one keyword fits, 1 none, 2 several.
int MatchOption(const char* text, const OptionRow* table, uint16_t* id, int* row);
// 0 one fits (value stored), 1 none, 2 several.
int MatchSubOption(const char* text, const SubOptionRow* table, int32_t* value);

extern const OptionRow kOptionTable[];
