// archive/elfimage.h: how many bytes at the start of a file belong to the
// program image it begins with. A self-extracting file is the stub's ELF image
// with the archive behind it; the stub's machine code and data may hold any
// byte sequence, end-record signatures included, so the archive is looked for
// only behind the image. Shared by the stub and by mksfx, which puts the
// archive right behind the image it copies.
#pragma once

#include <cstdint>

// Reads count bytes at offset; false when they cannot all be read.
struct ImageReader {
    virtual bool ReadAt(uint64_t offset, uint8_t* buffer, uint32_t count) = 0;
    virtual ~ImageReader() = default;
};

// The end of the ELF image (64-bit, little-endian) at the start of the file:
// the furthest byte that its headers claim, that is the ELF header, the
// program header table and every segment's file bytes, the section header
// table and every section's file bytes (sections without file bytes aside).
// A linker's output ends exactly there. A table that cannot be read in full
// still counts with its claimed extent, so a cut or damaged image claims at
// least the bytes it has. 0 when the file does not begin with such an image.
// The answer may lie past the end of the file; it saturates at UINT64_MAX.
uint64_t ElfImageEnd(ImageReader& reader);
