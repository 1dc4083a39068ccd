// codec/crc32_impl.h: the two ways CrcUpdate computes, exposed so tests and
// benchmarks can hold them against each other. Program code calls CrcUpdate.
#pragma once

#include <cstdint>

// Eight bytes per pass through eight derived tables, then the tail byte by byte.
uint32_t CrcUpdateTable(const uint8_t* p, uint32_t length, uint32_t crc);
// Carry-less multiplication folding; only valid when CrcFastAvailable().
// Falls back to the table loop for short buffers.
uint32_t CrcUpdateFast(const uint8_t* p, uint32_t length, uint32_t crc);
// True when the processor offers carry-less multiplication (checked once).
bool CrcFastAvailable();
