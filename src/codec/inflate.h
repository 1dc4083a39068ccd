// codec/inflate.h: Deflate (method 8) and Deflate64 (method 9) decoder.
// An Inflater owns the state of one stream and the tables of its current
// block; it borrows the caller's input buffer and 64 KB window from Setup
// until the next Setup. Bytes enter only through the read callback and leave
// only through the write callback, one whole window (65536 bytes) at a time
// and the rest at the end, so members, in-memory blocks and tests all drive
// the same code. Inflaters share nothing that they change: two of them can
// decode two streams at once in two threads.
// Never prints, never exits: answers 0 or a warning number (10, 11, 12).
#pragma once

#include <cstdint>

// The buffer sizes the extraction engine allocates for the decoder. The
// window size is fixed by the formats; any input size works.
constexpr uint32_t kInflateInputSize = 61440;
constexpr uint32_t kInflateWindowSize = 65536;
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
    // Reads up to count compressed bytes; 0 when nothing is left.
    uint32_t (*read)(void* context, uint8_t* buffer, uint32_t count);
    // Takes count decoded bytes.
    void (*write)(void* context, const uint8_t* buffer, uint32_t count);
    void* context;
    // Bytes at window; 0 means kInflateWindowSize. The ring is used when this
    // is at least kInflateWindowSize + kInflateWindowSlack.
    uint32_t windowCapacity;
};

namespace inflate_internal {

// Decoding tables: a first level of 2^11 (literal/length) or 2^8 (distance)
// entries, then room for the second-level tables of the longer codes: at
// most one per symbol, each at most 2^(15 - first-level bits) entries.
constexpr uint32_t kLitTableSize = (1u << 11) + 288u * (1u << (15 - 11));
constexpr uint32_t kDistTableSize = (1u << 8) + 32u * (1u << (15 - 8));

// Where the decoding of one stream stands. Only inflate.cc looks inside.
struct Stream {
    InflateIo io;
    bool method8;
    const uint8_t* in;
    const uint8_t* inEnd;
    bool ended;     // the reader answered 0
    uint32_t past;  // zero bytes supplied after the end
    uint64_t bits;
    uint32_t count;  // valid bits in `bits`, 0..63
    // The history: one 64 KB window, or a 128 KB ring of two windows when the
    // caller gave the slack. Output is handed on a whole window at a time
    // from winStart; out is the write pointer, winStart <= out < winStart +
    // 65536. In the ring, bytes just past out are over 64 KB old, so copies
    // may overrun; in a lone window they are still history (keepTail).
    uint8_t* ring;
    uint8_t* ringEnd;
    uint32_t ringSize;
    bool keepTail;
    // The ring's first half was written (by this stream or, until the next
    // Setup clears it, an earlier one).
    bool headWritten;
    uint8_t* winStart;
    uint8_t* out;
};

}  // namespace inflate_internal

class Inflater {
public:
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Binds the decoder to the caller's buffers and callbacks for one stream.
    void Setup(const InflateIo& io);
    // Decodes the stream. method8: true for Deflate, false for Deflate64.
    // 0, 10, 11 or 12.
    int Inflate(bool method8);
    // For tests: true makes this decoder use its code for any x86-64 even
    // where the processor offers the faster form, so that both forms can be
    // checked.
    void UseBaseline(bool baseline) { baseline_ = baseline; }

private:
    inflate_internal::Stream s_{};
    bool baseline_ = false;
    // The tables of the current dynamic block.
    alignas(64) uint32_t lit_[inflate_internal::kLitTableSize];
    alignas(64) uint32_t dist_[inflate_internal::kDistTableSize];
};
