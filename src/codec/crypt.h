// codec/crypt.h: the traditional ZIP password decryption (decrypting only).
// A ZipKeys object holds the keys of one decryption: bytes are fed once and
// in order. Objects are independent of one another, so several decryptions
// can run at once, one object each.
#pragma once

#include <cstdint>

// The three 32-bit keys of the scheme.
struct ZipKeyState {
    uint32_t key0, key1, key2;
};

class ZipKeys {
public:
    ZipKeys() = default;
    ~ZipKeys() { Wipe(); }
    ZipKeys(const ZipKeys&) = delete;
    ZipKeys& operator=(const ZipKeys&) = delete;

    // Starts from the published keys and feeds the password to them.
    void Init(const char* password);
    void DecryptBuffer(uint8_t* p, uint32_t length);
    // Init(password), then DecryptBuffer(header, 12).
    void DecryptHeader(const char* password, uint8_t* header);
    // Overwrites the keys with zeros (also done on destruction).
    void Wipe();
    const ZipKeyState& state() const { return keys_; }

private:
    ZipKeyState keys_{};
};
