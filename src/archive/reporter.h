// archive/reporter.h: what the archive reader tells whoever runs it. The
// reader never prompts nor prints: when it needs a disk put in, or has found
// a maker's text, it asks its reporter, which the driver implements with the
// disk prompts and the console.
#pragma once

#include <cstdint>

class ArchiveReporter {
public:
    // The disk number asked for when the last disk of a set is wanted.
    static constexpr int kLastDisk = 0;

    virtual ~ArchiveReporter() = default;
    // The disk with the given number (from 1; kLastDisk: the last of the set)
    // must be put in. True once it is in place, false to stop: the reader
    // then ends the run with error 19.
    virtual bool NeedDisk(int number) = 0;
    // An authenticity record verified: the maker's identification code (six
    // characters), the maker's text and the further text (may be empty).
    virtual void MakerText(const char* code, const char* maker, uint32_t makerLength,
                           const char* further, uint32_t furtherLength) = 0;
};
