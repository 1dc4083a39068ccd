// mksfx/layout.h: reads the end records (Zip64 ones included), the central
// directory and the local headers of a ZIP archive from an open file, refuses
// what the stub cannot read, and prepares the pieces of a self-extracting
// file: the stub, then the archive's local headers and data copied unchanged,
// then the central directory and the end records with every stored offset
// counting from the start of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the output holds behind the stub.
struct SfxPlan {
    uint64_t dataStart = 0;              // input position of the first byte copied
    uint64_t dataLength = 0;             // bytes copied verbatim (local headers and data)
    std::vector<uint8_t> directory;      // central directory, offsets moved (and marked)
    std::vector<uint8_t> tail;           // Zip64 end record and locator where needed,
                                         // end record and archive comment, moved
    uint32_t entries = 0;
    uint64_t outputSize = 0;             // stub + data + directory + tail
    // Local headers (their offsets from dataStart) whose names marking made
    // UTF-8: the copy gets flag bit 11 in each, as their central headers did.
    std::vector<uint64_t> utf8Locals;
};

// Authenticity marking; maker == nullptr means none.
struct MarkRequest {
    const char* maker = nullptr;
    const char* further = "";
};

// Reads exactly `length` bytes of `fd` at `position`; false on error or end
// of file.
bool ReadAt(int fd, uint64_t position, uint8_t* out, size_t length);

// Reads the archive in `fd` (fileSize bytes; never written) and fills *plan
// for a stub of stubSize bytes. Answers an empty string on success, else the
// reason for refusing, as one line of text without a trailing newline.
std::string PlanSfx(int fd, uint64_t fileSize, uint64_t stubSize, const MarkRequest& mark,
                    SfxPlan* plan);
