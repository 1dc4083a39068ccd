// codec/inflate.h: Deflate (method 8) and Deflate64 (method 9) decoder.
// Owns no memory of the caller's: InflateSetup borrows the input buffer and
// the 64 KB window until the next InflateSetup. Bytes enter only through the
// read callback and leave only through the write callback, one whole window
// (65536 bytes) at a time and the rest at the end, so members, in-memory
// blocks and tests all drive the same code.
// Never prints, never exits: answers 0 or a warning number (10, 11, 12).
#pragma once

#include <cstdint>

// The buffer sizes the extraction engine allocates for the decoder. The
// window size is fixed by the formats; any input size works.
constexpr uint32_t kInflateInputSize = 61440;
constexpr uint32_t kInflateWindowSize = 65536;
constexpr uint32_t kInflateWorkSize = 10240;
// Spare bytes the decoder can use past the window. With them the window buffer
// holds a 128 KB ring (two windows): the fast copies then write whole 16-byte
// pieces past a match without touching history that is still reachable.
// Callers that allocate kInflateWindowSize + kInflateWindowSlack bytes say so
// in InflateIo::windowCapacity; without it the decoder stays within 65536.
constexpr uint32_t kInflateWindowSlack = 65536 + 64;

struct InflateIo {
    uint8_t* input;    // inputCapacity bytes
    // Bytes at input, at least 1: the decoder never asks the reader for more
    // than this at once.
    uint32_t inputCapacity;
    uint8_t* window;   // kInflateWindowSize bytes (or windowCapacity)
    uint8_t* work;     // kInflateWorkSize bytes
    // Reads up to count compressed bytes; 0 when nothing is left.
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t count);
    // Takes count decoded bytes.
    void (*write)(void* context, const uint8_t* buffer, uint32_t count);
    void* context;
    // Bytes at window; 0 means kInflateWindowSize. The ring is used when this
    // is at least kInflateWindowSize + kInflateWindowSlack.
    uint32_t windowCapacity;
};

void InflateSetup(const InflateIo& io);
// method8: true for Deflate, false for Deflate64. 0, 10, 11 or 12.
int Inflate(bool method8);
// For tests: true makes Inflate use its code for any x86-64 even where the
// processor offers the faster form, so that both forms can be checked.
void InflateUseBaseline(bool baseline);
