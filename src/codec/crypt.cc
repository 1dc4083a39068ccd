// The traditional ZIP password decryption, decrypting direction only.
#include "codec/crypt.h"

#include "codec/bytes.h"
#include "codec/crc32.h"

namespace {

// The published starting keys, copied over the keys before each password.
constexpr ZipKeyState kInitialKeys{0x12345678u, 0x23456789u, 0x34567890u};

// One byte of the CRC-32 that crc32.h describes, the same as CrcUpdate on a single byte; the
// register is not started or complemented here.
inline uint32_t CrcStep(uint32_t reg, uint8_t b) {
    return kCrcTable[(reg ^ b) & 0xFF] ^ (reg >> 8);
}

// Order matters: key1 uses the just-updated key0, and key2 is fed the top byte of the new key1.
inline void UpdateKeys(ZipKeyState& k, uint8_t plain) {
    k.key0 = CrcStep(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * 134775813u + 1;
    k.key2 = CrcStep(k.key2, static_cast<uint8_t>(k.key1 >> 24));
}

inline uint8_t KeyByte(const ZipKeyState& k) {
    uint32_t t = (k.key2 & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

void ZipKeys::Init(const char* password) {
    keys_ = kInitialKeys;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(password); *c != 0; ++c)
        UpdateKeys(keys_, *c);
}

// The keys advance with each plaintext byte, so buffers must come in stream order; splitting a
// buffer gives the same result as one call.
void ZipKeys::DecryptBuffer(uint8_t* p, uint32_t length) {
    ZipKeyState k = keys_;  // kept in registers for the loop
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t plain = static_cast<uint8_t>(p[i] ^ KeyByte(k));
        p[i] = plain;
        UpdateKeys(k, plain);
    }
    keys_ = k;
    // Zeroes the local copy so that the working keys are not left behind on the stack.
    SecureZero(&k, sizeof k);
}

// Decrypts the header in place and leaves the keys ready for the data that follows it.
void ZipKeys::DecryptHeader(const char* password, uint8_t* header) {
    Init(password);
    DecryptBuffer(header, 12);
}

void ZipKeys::Wipe() { SecureZero(&keys_, sizeof keys_); }
