// Placeholder stubs; replaced by the decoder.
#include "codec/inflate.h"

void InflateSetup(const InflateIo&) {}
int Inflate(bool) { return 10; }
