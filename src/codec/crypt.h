// codec/crypt.h: the traditional ZIP password decryption (decrypting only).
// One process-wide set of keys: one decryption at a time, bytes fed once and
// in order.
#pragma once

#include <cstdint>

struct ZipKeys {
    uint32_t key0, key1, key2;
};
extern ZipKeys gZipKeys;

void ZipInitKeys(const char* password);
void ZipDecryptBuffer(uint8_t* p, uint32_t length);
// ZipInitKeys(password), then ZipDecryptBuffer(header, 12).
void ZipDecryptHeader(const char* password, uint8_t* header);
// Wipes the keys (end of run).
void ZipWipeKeys();
