// console/seal_scheme.h: how fixed texts are scrambled and restored.
//
// A sealed text of n stored bytes (the text and its NUL) is restored by
// UnsealText in three passes over a work area: pass 1 turns the n stored bytes
// into the work area, pass 2 turns n - 1 work bytes back into the text, pass 3
// turns n - 2 text bytes into the work area again, and the n work bytes then
// replace the text. So the last two bytes only ever see pass 1.
//
// The passes (each reads `from` and writes `to`, two different areas):
//   1. to[i] = rotate-left-3(from[i]) ^ (0x6B + 31 i)
//   2. to[i] = from[i] ^ from[i - 1]   (from[-1] taken as 0x3D)
//   3. to[i] = from[len - 1 - i] + 0x47 + 5 i   (reverses the order)
//
// SealBytes applies the exact inverse. It is constexpr so that the program's
// sealed texts are produced by the compiler from string literals (see
// sealed.cc): the program file holds only the scrambled bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace seal {

constexpr uint8_t Rotl3(uint8_t v) { return static_cast<uint8_t>((v << 3) | (v >> 5)); }
constexpr uint8_t Rotr3(uint8_t v) { return static_cast<uint8_t>((v >> 3) | (v << 5)); }
constexpr uint8_t Key1(uint32_t i) { return static_cast<uint8_t>(0x6B + 31 * i); }
constexpr uint8_t Key3(uint32_t i) { return static_cast<uint8_t>(0x47 + 5 * i); }
constexpr uint8_t kChainStart = 0x3D;

constexpr void Pass1(const uint8_t* from, uint8_t* to, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) to[i] = Rotl3(from[i]) ^ Key1(i);
}
constexpr void Pass2(const uint8_t* from, uint8_t* to, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i] ^ (i == 0 ? kChainStart : from[i - 1]);
}
constexpr void Pass3(const uint8_t* from, uint8_t* to, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        to[i] = static_cast<uint8_t>(from[length - 1 - i] + Key3(i));
    }
}

// Seals n plain bytes (plain and sealed may not overlap). The inverse of the
// three passes as UnsealText runs them; n may be 0.
constexpr void SealBytes(const uint8_t* plain, uint8_t* sealed, uint32_t n) {
    const uint32_t kept = n >= 2 ? n - 2 : 0;  // bytes that pass 3 produced
    // After pass 1, the work area: its last two bytes are the plain ones; the
    // first `kept` are what pass 2 and pass 3 turn into the plain text.
    for (uint32_t i = kept; i < n; ++i) sealed[i] = plain[i];
    for (uint32_t i = 0; i < kept; ++i) {
        // Undo pass 3: the byte that became plain[i] came from position kept-1-i.
        const uint8_t afterPass2 = static_cast<uint8_t>(plain[i] - Key3(i));
        const uint32_t j = kept - 1 - i;
        sealed[j] = afterPass2;  // pass 2 output at j, undone below in order
    }
    // Undo pass 2 in ascending order: work[j] = out[j] ^ work[j - 1].
    for (uint32_t j = 0; j < kept; ++j) {
        sealed[j] = sealed[j] ^ (j == 0 ? kChainStart : sealed[j - 1]);
    }
    // Undo pass 1.
    for (uint32_t i = 0; i < n; ++i) sealed[i] = Rotr3(sealed[i] ^ Key1(i));
}

// The compiler's sealer for a string literal, NUL included.
template <size_t N>
consteval std::array<uint8_t, N> Seal(const char (&text)[N]) {
    std::array<uint8_t, N> plain{};
    for (size_t i = 0; i < N; ++i) plain[i] = static_cast<uint8_t>(text[i]);
    std::array<uint8_t, N> sealed{};
    SealBytes(plain.data(), sealed.data(), static_cast<uint32_t>(N));
    return sealed;
}

}  // namespace seal
