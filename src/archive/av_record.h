// archive/av_record.h: the constants of authenticity records and the
// arithmetic shared by the reader (the stub's verification) and the writer
// (mksfx --maker). Everything a record writer must match lives here; the
// values themselves are documented beside them in av_record.cc. That file
// depends on nothing but the standard library, so a tool can link it alone.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint16_t kAvBlockId = 7;       // extra-field block id of the record
constexpr uint32_t kAvHeaderSize = 12;   // unused 4, first check, second check

// Builds a complete extra-field block with id 7 (2-byte id, 2-byte size, data)
// for an archive whose marked entries add up to `sum`. maker must not be empty.
// Answers an empty vector when the record cannot be made: maker null or empty,
// a control character in maker (it is shown on a console line), or a block
// (4 + data) longer than 65535 bytes. further may be null (no further text).
std::vector<uint8_t> BuildAvRecord(uint32_t sum, const char* maker, const char* further);

// The record's password: 8 characters, one per 4-bit group of sum (least
// significant first), plus a terminator, into out (9 bytes).
void AvPassword(uint32_t sum, char* out);
// Applies (and undoes: it is an exclusive-or) the keyless scrambling over the
// size data bytes of a record.
void AvScramble(uint8_t* data, uint32_t size);
// True when the second check value satisfies the record condition.
bool AvSecondValueValid(uint32_t second);
// The CRC-32 register that the maker's text is fed into, and the rotation
// (left, 0 to 31 bits) applied to the complement of the result.
uint32_t AvStartRegister(uint32_t second);
uint32_t AvRotation(uint32_t second);
uint32_t AvRotateLeft(uint32_t value, uint32_t bits);
// The maker's identification code: three capital letters and three digits,
// terminated, into out (7 bytes).
void AvIdentificationCode(uint32_t second, char* out);
