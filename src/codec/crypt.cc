// Placeholder stubs; replaced by decryption.
#include "codec/crypt.h"

ZipKeys gZipKeys;
void ZipInitKeys(const char*) {}
void ZipDecryptBuffer(uint8_t*, uint32_t) {}
void ZipDecryptHeader(const char* pw, uint8_t* h) { ZipInitKeys(pw); ZipDecryptBuffer(h, 12); }
void ZipWipeKeys() {}
