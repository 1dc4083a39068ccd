// extract/eas.h: OS/2 extended attributes carried in the local extra field.
#pragma once

#include <cstdint>

class ZipExtract;

// Reads the EA block (ID 0x0009, the first block of the local extra field);
// answers an owned block (free with delete[]) or null. *size is its length.
uint8_t* ReadEaBlock(ZipExtract* x, const uint8_t* extra, uint32_t extraLength,
                     uint32_t* size);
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
