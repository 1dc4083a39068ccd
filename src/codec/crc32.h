// codec/crc32.h: CRC-32 as ZIP uses it (reflected, polynomial 0xEDB88320).
// Nothing here starts or finishes the register: callers start it at
// 0xFFFFFFFF, feed every byte once and in order, and compare its complement
// with the stored value. Feeding a buffer in pieces gives the same register as
// feeding it whole.
#pragma once

#include <cstdint>

extern const uint32_t kCrcTable[256];

// Returns the register after feeding p[0..length-1] into crc; length may be 0.
// Hot: runs on every output byte.
uint32_t CrcUpdate(const uint8_t* p, uint32_t length, uint32_t crc);
// *reg = CrcUpdate(p, length, *reg); answers the new register.
uint32_t CrcAccumulate(uint32_t* reg, const uint8_t* p, uint32_t length);
