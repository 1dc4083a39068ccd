// Authenticity records: the values both the reader and the writer must agree
// on, and the writer.
//
// Layout of a record (extra-field block id 7 in the central extra field of a
// marked entry): id (16-bit LE), size s (16-bit LE), s data bytes. The data,
// once unscrambled and decrypted, are
//   0..3    not used (the writer puts zeros)
//   4..7    first check value, 32-bit LE
//   8..11   second check value, 32-bit LE
//   12..    the maker's text, NUL-terminated, then the further text up to the
//           end of the data (no terminator of its own).
//
// How a record is made from the tally `sum` (the writer below does exactly
// this; anyone writing records must do the same):
//
// 1. Password: 8 characters; character i is 0x47 + ((sum >> 4i) & 0xF), so the
//    characters run from 'G' to 'V', least significant group first.
//
// 2. Second check value v2: any 32-bit value with
//      (uint32_t)(v2 - 1237) % 9973 == 0    (wrapping 32-bit subtraction)
//    whose ten decimal digits (with leading zeros) add up to 47.
//    The writer starts from the CRC-32 of the maker's text and takes the next
//    qualifying value upward, so a maker keeps its code across archives.
//
// 3. First check value v1:
//      start = RotateLeft(v2, 11) XOR 0x5EED1E55
//      reg   = the CRC-32 register (reflected, 0xEDB88320, no inversion at
//              either end) after feeding the maker's text, without its NUL,
//              into `start`
//      v1    = RotateLeft(NOT reg, (v2 >> 3) AND 31)
//
// 4. Encryption: the traditional ZIP encryption with the password of step 1,
//    one stream over all s data bytes (the 12-byte header first, then the
//    rest with the keys it left).
//
// 5. Scrambling, after encryption: data byte i (0-based) of a record of s data
//    bytes is XORed with the low 8 bits of
//      (0xA6 + 167 * s + 59 * i) XOR ((i >> 8) + (s >> 8))
//    computed in 32-bit unsigned arithmetic. The reader undoes it first.
//
// 6. Identification code shown for a valid record: r = RotateLeft(v2, 13);
//    the digits are r % 1000 (three, with leading zeros); q = r / 1000 gives
//    the letters 'A' + (q / 676) % 26, 'A' + (q / 26) % 26, 'A' + q % 26.
//
// This file depends on the standard library alone: the record writer links
// it by itself, so it carries its own CRC-32 and encryption.
#include "archive/av_record.h"

#include <cstring>

namespace {

constexpr uint8_t kPasswordOffset = 0x47;
constexpr uint32_t kCongruenceBase = 1237;
constexpr uint32_t kModulus = 9973;
constexpr uint32_t kDigitSum = 47;
constexpr uint32_t kStartRotation = 11;
constexpr uint32_t kStartXor = 0x5EED1E55;
constexpr uint32_t kRotationShift = 3;
constexpr uint32_t kCodeRotation = 13;
constexpr uint32_t kMaxBlock = 0xFFFF;  // id, size and data must fit in an extra field

static_assert(kPasswordOffset != 0 && kPasswordOffset + 15 <= 0x7E, "printable password");
static_assert(kCongruenceBase < kModulus);

uint32_t DigitSum(uint32_t v) {
    uint32_t s = 0;
    for (; v != 0; v /= 10) s += v % 10;
    return s;
}

// One byte into a CRC-32 register, bit by bit: the writer is not hot.
uint32_t CrcByte(uint32_t reg, uint8_t b) {
    reg ^= b;
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    return reg;
}

// The traditional ZIP cipher, encrypting side: each plain byte is XORed with
// the key stream and then fed into the keys, mirroring decryption.
struct Cipher {
    uint32_t key0 = 0x12345678;
    uint32_t key1 = 0x23456789;
    uint32_t key2 = 0x34567890;

    void Update(uint8_t plain) {
        key0 = CrcByte(key0, plain);
        key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
        key2 = CrcByte(key2, static_cast<uint8_t>(key1 >> 24));
    }
    uint8_t StreamByte() const {
        const uint32_t t = (key2 | 2) & 0xFFFF;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    void Encrypt(uint8_t* p, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t plain = p[i];
            p[i] = static_cast<uint8_t>(plain ^ StreamByte());
            Update(plain);
        }
    }
};

uint32_t ChooseSecondValue(const char* maker) {
    uint32_t reg = 0xFFFFFFFF;
    for (const char* p = maker; *p != '\0'; ++p) reg = CrcByte(reg, static_cast<uint8_t>(*p));
    // Candidates base + k * modulus that do not wrap; a cycle over all of
    // them always finds one (the test suite checks the digit sum is reached).
    const uint32_t candidates = (0xFFFFFFFFu - kCongruenceBase) / kModulus + 1;
    uint32_t k = ~reg % candidates;
    for (uint32_t t = 0; t < candidates; ++t) {
        const uint32_t v = kCongruenceBase + k * kModulus;
        if (DigitSum(v) == kDigitSum) return v;
        k = k + 1 == candidates ? 0 : k + 1;
    }
    return 0;  // not reached
}

}  // namespace

void AvPassword(uint32_t sum, char* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(kPasswordOffset + ((sum >> (4 * i)) & 0xF));
    out[8] = '\0';
}

void AvScramble(uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t x = (0xA6u + 167u * size + 59u * i) ^ ((i >> 8) + (size >> 8));
        data[i] = static_cast<uint8_t>(data[i] ^ x);
    }
}

bool AvSecondValueValid(uint32_t second) {
    return (second - kCongruenceBase) % kModulus == 0 && DigitSum(second) == kDigitSum;
}

uint32_t AvRotateLeft(uint32_t value, uint32_t bits) {
    bits &= 31;
    return bits == 0 ? value : (value << bits) | (value >> (32 - bits));
}

uint32_t AvStartRegister(uint32_t second) { return AvRotateLeft(second, kStartRotation) ^ kStartXor; }

uint32_t AvRotation(uint32_t second) { return (second >> kRotationShift) & 31; }

void AvIdentificationCode(uint32_t second, char* out) {
    const uint32_t r = AvRotateLeft(second, kCodeRotation);
    const uint32_t digits = r % 1000;
    const uint32_t q = r / 1000;
    out[0] = static_cast<char>('A' + (q / 676) % 26);
    out[1] = static_cast<char>('A' + (q / 26) % 26);
    out[2] = static_cast<char>('A' + q % 26);
    out[3] = static_cast<char>('0' + digits / 100);
    out[4] = static_cast<char>('0' + digits / 10 % 10);
    out[5] = static_cast<char>('0' + digits % 10);
    out[6] = '\0';
}

std::vector<uint8_t> BuildAvRecord(uint32_t sum, const char* maker, const char* further) {
    if (maker == nullptr || maker[0] == '\0') return {};
    for (const char* p = maker; *p != '\0'; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c < 0x20 || c == 0x7F) return {};
    }
    if (further == nullptr) further = "";
    const size_t makerLength = std::strlen(maker);
    const size_t furtherLength = std::strlen(further);
    const size_t size = kAvHeaderSize + makerLength + 1 + furtherLength;
    if (size > kMaxBlock - 4) return {};

    const uint32_t second = ChooseSecondValue(maker);
    uint32_t reg = AvStartRegister(second);
    for (size_t i = 0; i < makerLength; ++i) reg = CrcByte(reg, static_cast<uint8_t>(maker[i]));
    const uint32_t first = AvRotateLeft(~reg, AvRotation(second));

    std::vector<uint8_t> block(4 + size, 0);
    block[0] = static_cast<uint8_t>(kAvBlockId);
    block[1] = static_cast<uint8_t>(kAvBlockId >> 8);
    block[2] = static_cast<uint8_t>(size);
    block[3] = static_cast<uint8_t>(size >> 8);
    uint8_t* data = block.data() + 4;
    for (int i = 0; i < 4; ++i) {
        data[4 + i] = static_cast<uint8_t>(first >> (8 * i));
        data[8 + i] = static_cast<uint8_t>(second >> (8 * i));
    }
    std::memcpy(data + kAvHeaderSize, maker, makerLength);  // its NUL is already 0
    std::memcpy(data + kAvHeaderSize + makerLength + 1, further, furtherLength);

    char password[9];
    AvPassword(sum, password);
    Cipher cipher;
    for (int i = 0; i < 8; ++i) cipher.Update(static_cast<uint8_t>(password[i]));
    cipher.Encrypt(data, static_cast<uint32_t>(size));
    AvScramble(data, static_cast<uint32_t>(size));
    return block;
}
