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
