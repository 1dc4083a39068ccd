// extract/eas.h: OS/2 extended attributes carried in the local extra field.
#pragma once

#include <cstdint>
#include <memory>

class Reports;

// How a packed EA list is inflated: by the extraction's own decoder.
class EaInflater {
public:
    virtual ~EaInflater() = default;
    // Inflates n packed bytes into block (size bytes; what the data do not
    // fill stays as it was). False when the decoding could not be set up.
    virtual bool InflateInto(const uint8_t* packed, uint32_t n, uint8_t* block, uint32_t size) = 0;
};

// An EA list taken from an entry, owned.
struct EaBlock {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;

    explicit operator bool() const { return bytes != nullptr; }
    const uint8_t* data() const { return bytes.get(); }
};

// Reads the EA block (ID 0x0009, the first block of the local extra field);
// answers its list, or an empty block when there is none or it is damaged (a
// warning to reports then says which).
EaBlock ReadEaBlock(EaInflater& inflater, Reports& reports, const uint8_t* extra,
                    uint32_t extraLength);
// Attaches the list to an open file or directory; 0 success, 1 failure.
int WriteEaBlock(uint32_t handle, const uint8_t* block, uint32_t size);

// Checks a whole OS/2 EA list (FEA2LIST) before anything is set: every entry
// lies inside cbList, every name is non-empty and terminated where its length
// says, and entries only move forward. Answers the number of entries, or -1
// for a malformed list.
int CountEaEntries(const uint8_t* list, uint32_t size);
// Attaches every entry of a list to an open file or directory as an extended
// attribute of its name. A malformed list attaches nothing and answers 1; an
// empty one attaches nothing and answers 0. A name or value the system
// refuses is skipped; an object that takes no extended attributes at all
// fails the list (1, LastError set), keeping the entries set before.
uint32_t AttachEaList(uint32_t handle, const uint8_t* list, uint32_t size);
