// fuzz/inflate_fuzz.cc: arbitrary bytes through Inflate under both methods,
// the input cut into pieces and the input buffer sized by the first byte;
// for Deflate, every stream that zlib decodes completely must decode to the
// same bytes here.
#include <cstddef>
#include <cstdint>

#include "inflate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CheckInflateInput(data, size).empty()) __builtin_trap();
    return 0;
}
