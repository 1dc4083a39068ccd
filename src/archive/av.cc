// The authenticity tally and the verification of an archive's record. The
// tally adds up the stored CRC-32 and date-time (or attributes) of every
// marked entry; decoding replaces a stored CRC by the real one when they
// differ, so damaged data change the password the record was encrypted with.
#include "archive/av.h"

#include <cstdlib>
#include <cstring>

#include "archive/av_record.h"
#include "archive/reporter.h"
#include "archive/zipentry.h"
#include "codec/bytes.h"
#include "codec/crc32.h"
#include "codec/crypt.h"
#include "console/messages.h"

namespace {

constexpr uint16_t kMarkBits = 2 | 4;
constexpr uint16_t kAttributeMark = 4;  // the upper external bytes belong to the tally

}  // namespace

bool IsAvMarked(const ZipEntry* e) {
    return (e->InternalAttributes() & kMarkBits) != 0 && e->VersionMadeBy() < 0x100;
}

void ZipAV::Clear() {
    sum = 0;
    recordCount = 0;
    marked = 0;
    record = nullptr;
    damaged = 0;
}

void ZipAV::AddEntry(const ZipEntry* e) {
    if (!IsAvMarked(e)) return;
    sum += e->Crc();
    sum += (e->InternalAttributes() & kAttributeMark) ? e->ExternalAttributes() : e->DateTime();
    marked = 1;

    // Only a block that lies wholly inside the extra field counts: its size
    // comes from the archive, and the record is later copied by that size.
    const uint8_t* block = e->Extra();
    uint32_t left = e->ExtraLength();
    while (left >= 4) {
        const uint32_t size = LoadLe16(block + 2);
        if (size + 4 > left) break;
        if (LoadLe16(block) == kAvBlockId) {
            ++recordCount;
            record = block;
        }
        block += size + 4;
        left -= size + 4;
    }
}

void ZipAV::BeforeDecoding(const ZipEntry* e) {
    attributeFlag = (e->InternalAttributes() & kAttributeMark) ? 1 : 0;
    if (attributeFlag) {
        savedMiddle = (e->ExternalAttributes() >> 8) & 0xFFFF;
        savedHigh = e->ExternalAttributes() >> 24;
    } else {
        savedMiddle = 0;
        savedHigh = 0;
    }
}

void ZipAV::AfterDecoding(const ZipEntry* e) {
    if (!(e->InternalAttributes() & kAttributeMark) || e->VersionMadeBy() >= 0x100) return;
    const uint32_t external = e->ExternalAttributes();
    const uint32_t v = (savedHigh << 24) | (savedMiddle << 8) | (external & 0xFF);
    if (v != external) sum += v - external;
}

// Entries the tally did not count (host byte not 0) neither change the sum
// nor get the mark: the record says nothing about them.
void ZipAV::CrcFailed(const ZipEntry* e, uint32_t computed) {
    if (IsAvMarked(e)) sum += computed - e->Crc();
}

// A marked member that could not be decoded counts as one whose CRC-32 check
// failed. What was decoded of it may still carry the stored CRC-32 (a stream
// that breaks after its last byte was written), which would leave the sum as
// it was: the flag makes the verification fail whatever the sum.
void ZipAV::DecodeFailed(const ZipEntry* e, uint32_t computed) {
    if (!IsAvMarked(e)) return;
    CrcFailed(e, computed);
    damaged = 1;
}

namespace {

// What a record's data say once decrypted.
struct OpenedRecord {
    bool valid = false;
    uint32_t second = 0;          // the second check value: the maker's code
    const char* maker = nullptr;  // terminated inside the data
    uint32_t makerLength = 0;
};

// Decrypts the record's data (size bytes, a terminator behind them) in place
// with the password of the tally, and checks them: the second value must
// satisfy the record condition, the first must match the maker's text, which
// may not be empty. Shorter data than a header hold no record.
OpenedRecord OpenRecord(uint8_t* data, uint32_t size, uint32_t sum) {
    OpenedRecord opened;
    if (size < kAvHeaderSize) return opened;
    char password[9];
    AvPassword(sum, password);
    AvScramble(data, size);
    ZipKeys keys;
    keys.DecryptHeader(password, data);
    keys.DecryptBuffer(data + kAvHeaderSize, size - kAvHeaderSize);
    SecureZero(password, sizeof password);
    const uint32_t first = LoadLe32(data + 4);
    opened.second = LoadLe32(data + 8);
    opened.maker = reinterpret_cast<const char*>(data + kAvHeaderSize);
    opened.makerLength = static_cast<uint32_t>(std::strlen(opened.maker));
    uint32_t reg = AvStartRegister(opened.second);
    CrcAccumulate(&reg, data + kAvHeaderSize, opened.makerLength);
    opened.valid = AvSecondValueValid(opened.second) &&
                   AvRotateLeft(~reg, AvRotation(opened.second)) == first &&
                   opened.makerLength != 0;
    return opened;
}

}  // namespace

int ZipAV::Verify(ArchiveReporter* reporter) {
    if (recordCount != 1) {
        // No record while entries carry the mark, or more than one record.
        return recordCount > 1 || marked ? kWarnAv : 0;
    }
    if (damaged) return kWarnAvCheck;

    // A private copy: id, size, the data, and a terminator behind them so the
    // maker's text ends inside the buffer whatever the data hold.
    const uint32_t size = LoadLe16(record + 2);
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size + 5));
    if (copy == nullptr) FatalError(kErrNoAvMemory, "");
    std::memcpy(copy, record, size + 4);
    copy[size + 4] = 0;
    const OpenedRecord opened = OpenRecord(copy + 4, size, sum);

    if (opened.valid && reporter != nullptr) {
        char code[7];
        AvIdentificationCode(opened.second, code);
        // The further text runs to the end of the data; when the maker's text
        // took all of them (its NUL is the terminator added above) there is none.
        const uint32_t used = kAvHeaderSize + opened.makerLength + 1;
        const uint32_t furtherLength = used <= size ? size - used : 0;
        reporter->MakerText(code, opened.maker, opened.makerLength,
                            opened.maker + opened.makerLength + 1, furtherLength);
    }
    SecureZero(copy, size + 5);
    std::free(copy);
    return opened.valid ? 0 : kWarnAvCheck;
}
