// driver/args.h: the command line and list files. Options go to the option
// parser as they are met; the first element (the program's own path) is the
// archive's path, and no other argument or list line ever takes its place;
// the first directory-like argument becomes the target directory; the rest
// include specifications. The parser hands INCLUDE and EXCLUDE texts back to
// this reader, which applies them at once: a list file is read, or one
// specification added to the run's lists.
#pragma once

#include <cstdint>

#include "options/parser.h"

struct Run;

// Reads into the run: its settings, its lists, the archive's path and the
// target directory.
class ArgumentReader : public OptionListener {
public:
    explicit ArgumentReader(Run& run) : run_(run) {}

    // Reads the argument vector, ended by a null pointer.
    void ReadArguments(char** argv);
    // Reads a list file: its option lines are applied, every other line is a
    // specification of the given kind.
    void ReadListFile(const char* name, SpecKind kind);
    // Takes text as the archive's path, as it is; a path too long for the
    // field leaves it empty (no archive), never cut to another file's path.
    void SetArchiveSpec(const char* text);
    // 1 when text is taken as the target directory.
    int SetTargetDirectory(const char* text);
    // A text of an INCLUDE or EXCLUDE option: "@name" reads a list file,
    // anything else is one specification.
    void Specification(SpecKind kind, const char* text) override;

private:
    void ApplyOption(const char* text);
    bool IsOptionText(const char* text) const;

    Run& run_;
    int listDepth_ = 0;  // list files being read, one inside the other
};
