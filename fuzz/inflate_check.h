// fuzz/inflate_check.h: runs Inflate over a byte string with the input handed
// over in pieces of chosen sizes, and checks one run against what must hold
// for any input. Shared by the fuzz target and the corpus replay test.
// Buffers are exact-size heap blocks so that AddressSanitizer faults on any
// access outside them.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/inflate.h"

struct InflateRun {
    int result = -1;
    std::string output;             // every byte handed to the writer
    std::vector<uint32_t> writes;   // the size of each write
    uint32_t reads = 0;             // calls to the reader
    bool overAsked = false;         // a read into the input buffer asked for more than it holds
};

struct InflateFeed {
    const uint8_t* data;
    size_t size;
    size_t at;
    const uint32_t* pieces;  // piece sizes, used in turn
    size_t pieceCount;
    size_t nextPiece;
    const uint8_t* input;    // the decoder's input buffer
    uint32_t inputBytes;     // and its size
    InflateRun* run;
};

inline uint32_t InflateFeedRead(void* context, uint8_t* buffer, uint32_t count) {
    InflateFeed* f = static_cast<InflateFeed*>(context);
    ++f->run->reads;
    if (buffer == f->input && count > f->inputBytes) f->run->overAsked = true;
    uint32_t n = f->pieces[f->nextPiece++ % f->pieceCount];
    if (n > count) n = count;
    if (n > f->size - f->at) n = static_cast<uint32_t>(f->size - f->at);
    if (n != 0) std::memcpy(buffer, f->data + f->at, n);
    f->at += n;
    return n;
}

inline void InflateFeedWrite(void* context, const uint8_t* buffer, uint32_t count) {
    InflateFeed* f = static_cast<InflateFeed*>(context);
    f->run->output.append(reinterpret_cast<const char*>(buffer), count);
    f->run->writes.push_back(count);
}

// Decodes data with a given decoder and buffers (a decoder may decode
// several streams one after another in the same window).
inline InflateRun InflateWith(Inflater& inflater, const uint8_t* data, size_t size, bool method8,
                              const uint32_t* pieces, size_t pieceCount, uint8_t* input,
                              uint32_t inputBytes, uint8_t* window, uint32_t windowBytes) {
    InflateRun run;
    InflateFeed feed{data, size, 0, pieces, pieceCount, 0, input, inputBytes, &run};
    InflateIo io{};
    io.input = input;
    io.inputCapacity = inputBytes;
    io.window = window;
    io.read = InflateFeedRead;
    io.write = InflateFeedWrite;
    io.context = &feed;
    io.windowCapacity = windowBytes;
    inflater.Setup(io);
    run.result = inflater.Inflate(method8);
    return run;
}

// Decodes data with the input arriving in pieces of the given sizes (in turn).
// The window buffer has the slack for the ring, or exactly 65536 bytes; its
// first 65536 bytes start as a copy of initialWindow, or zeroed. The input
// buffer holds inputBytes.
inline InflateRun RunInflatePieces(const uint8_t* data, size_t size, bool method8,
                                   const uint32_t* pieces, size_t pieceCount,
                                   const uint8_t* initialWindow = nullptr, bool ring = true,
                                   uint32_t inputBytes = kInflateInputSize,
                                   bool baseline = false) {
    const uint32_t windowBytes = ring ? kInflateWindowSize + kInflateWindowSlack : kInflateWindowSize;
    std::unique_ptr<uint8_t[]> input(new uint8_t[inputBytes]);
    std::unique_ptr<uint8_t[]> window(new uint8_t[windowBytes]);
    std::memset(window.get(), 0, windowBytes);
    if (initialWindow != nullptr) std::memcpy(window.get(), initialWindow, kInflateWindowSize);
    std::unique_ptr<Inflater> inflater(new Inflater);
    inflater->UseBaseline(baseline);
    return InflateWith(*inflater, data, size, method8, pieces, pieceCount, input.get(), inputBytes,
                       window.get(), windowBytes);
}

inline InflateRun RunInflate(const std::vector<uint8_t>& data, bool method8, uint32_t piece,
                             const uint8_t* initialWindow = nullptr, bool ring = true,
                             bool baseline = false) {
    return RunInflatePieces(data.data(), data.size(), method8, &piece, 1, initialWindow, ring,
                            kInflateInputSize, baseline);
}

// True when zlib decodes data completely as a raw Deflate stream; its output
// goes to *out.
inline bool ZlibInflatesFully(const uint8_t* data, size_t size, std::string* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char buf[16384];
    int rc;
    out->clear();
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(reinterpret_cast<const char*>(buf), sizeof buf - z.avail_out);
    } while (rc == Z_OK && (z.avail_in != 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The properties every input must have. Byte 0 chooses how the input is cut
// into pieces; the rest is the stream. Answers an empty text when all hold,
// otherwise what failed.
inline std::string CheckInflateInput(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    static const uint32_t kSizes[8] = {61440, 1, 7, 3, 100, 4096, 13, 61439};
    const uint32_t first = data[0];
    uint32_t pieces[4];
    for (uint32_t i = 0; i < 4; ++i) pieces[i] = kSizes[(first + i * (first >> 3)) & 7];
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;
    const uint32_t whole = kInflateInputSize;
    for (bool method8 : {true, false}) {
        InflateRun cut = RunInflatePieces(stream, n, method8, pieces, 4);
        if (cut.result != 0 && cut.result != 10 && cut.result != 11 && cut.result != 12)
            return "result out of range";
        // How the input arrives must not change anything the writer sees, and
        // neither may the window buffer's size (ring or lone window).
        InflateRun all = RunInflatePieces(stream, n, method8, &whole, 1);
        if (all.result != cut.result || all.output != cut.output || all.writes != cut.writes)
            return method8 ? "pieces change the Deflate result" : "pieces change the Deflate64 result";
        InflateRun lone = RunInflatePieces(stream, n, method8, &whole, 1, nullptr, false);
        if (all.result != lone.result || all.output != lone.output || all.writes != lone.writes)
            return method8 ? "the window size changes the Deflate result"
                           : "the window size changes the Deflate64 result";
        // Nor the input buffer's size, which the decoder keeps to.
        InflateRun small = RunInflatePieces(stream, n, method8, &whole, 1, nullptr, true, 1 + first % 300);
        if (all.result != small.result || all.output != small.output || all.writes != small.writes)
            return method8 ? "the input size changes the Deflate result"
                           : "the input size changes the Deflate64 result";
        if (cut.overAsked || all.overAsked || lone.overAsked || small.overAsked)
            return "read more than the input buffer holds";
        for (size_t i = 0; i + 1 < all.writes.size(); ++i) {
            if (all.writes[i] != kInflateWindowSize && method8) return "partial window before the end";
        }
        if (method8) {
            std::string want;
            if (ZlibInflatesFully(stream, n, &want) && (all.result != 0 || all.output != want))
                return "differs from zlib";
        }
    }
    return "";
}
