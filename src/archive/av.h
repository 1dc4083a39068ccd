// archive/av.h: the authenticity tally of an archive. Built while the
// directory is read, corrected while members are decoded, verified once after
// the archive's entry walk.
#pragma once

#include <cstdint>

class ArchiveReporter;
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
    // After every entry walk: 0 when the record verifies (the maker's text
    // then goes to the reporter, if any) or there is nothing to verify, else
    // the warning to give (22: no record or two, 23: the record fails).
    int Verify(ArchiveReporter* reporter);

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
