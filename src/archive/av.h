// archive/av.h: the authenticity tally of an archive. Built while the
// directory is read, corrected while members are decoded, verified once after
// the archive's entry walk.
#pragma once

#include <cstdint>

struct ZipEntry;

class ZipAV {
public:
    void Clear();                       // fields sum..damaged; the saved ones stay
    void AddEntry(const ZipEntry* e);   // while the directory is read
    void BeforeDecoding(const ZipEntry* e);
    void AfterDecoding(const ZipEntry* e);
    void CrcFailed(const ZipEntry* e, uint32_t computed);
    // A member whose data could not be decoded (computed: the CRC-32 of what
    // was decoded of it).
    void DecodeFailed(const ZipEntry* e, uint32_t computed);
    void Passed(const ZipEntry* e);     // puts the mark on the progress line
    void Verify();                      // after every entry walk

    uint32_t sum = 0;
    uint32_t recordCount = 0;
    uint32_t marked = 0;
    const uint8_t* record = nullptr;    // the id-7 block, inside the directory
    uint32_t damaged = 0;               // a marked member could not be decoded
    uint32_t attributeFlag = 0;
    uint32_t savedMiddle = 0;
    uint32_t savedHigh = 0;
};

// True when e carries an authenticity mark (internal bit 1 or 2, host 0).
bool IsAvMarked(const ZipEntry* e);
