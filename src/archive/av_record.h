// archive/av_record.h: the constants of authenticity records and the
// arithmetic shared by the reader (the stub's verification) and the writer
// (mksfx --maker). Everything a record writer must match lives here.
#pragma once

#include <cstdint>
#include <vector>

// Builds a complete extra-field block with id 7 (2-byte id, 2-byte size, data)
// for an archive whose marked entries add up to `sum`. maker must not be empty.
std::vector<uint8_t> BuildAvRecord(uint32_t sum, const char* maker, const char* further);
