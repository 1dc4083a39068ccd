// Placeholder stubs; replaced by CRC-32.
#include "codec/crc32.h"

const uint32_t kCrcTable[256] = {};
uint32_t CrcUpdate(const uint8_t*, uint32_t, uint32_t crc) { return crc; }
uint32_t CrcAccumulate(uint32_t* r, const uint8_t* p, uint32_t n) { return *r = CrcUpdate(p, n, *r); }
