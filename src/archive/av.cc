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

int ZipAV::Verify(ArchiveReporter* reporter) {
    if (recordCount != 1) {
        // No record while entries carry the mark, or more than one record.
        return recordCount > 1 || marked ? kWarnAv : 0;
    }
    if (damaged) return kWarnAvCheck;

    char password[9];
    AvPassword(sum, password);

    // A private copy: id, size, the data, and a terminator behind them so the
    // maker's text ends inside the buffer whatever the data hold.
    const uint32_t size = LoadLe16(record + 2);
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size + 5));
    if (copy == nullptr) FatalError(kErrNoAvMemory, "");
    std::memcpy(copy, record, size + 4);
    copy[size + 4] = 0;
    uint8_t* data = copy + 4;

    bool valid = size >= kAvHeaderSize;  // shorter data hold no header
    const char* maker = nullptr;
    uint32_t makerLength = 0;
    uint32_t second = 0;
    if (valid) {
        AvScramble(data, size);
        ZipDecryptHeader(password, data);
        ZipDecryptBuffer(data + kAvHeaderSize, size - kAvHeaderSize);
        const uint32_t first = LoadLe32(data + 4);
        second = LoadLe32(data + 8);
        maker = reinterpret_cast<const char*>(data + kAvHeaderSize);
        makerLength = static_cast<uint32_t>(std::strlen(maker));
        uint32_t reg = AvStartRegister(second);
        CrcAccumulate(&reg, data + kAvHeaderSize, makerLength);
        valid = AvSecondValueValid(second) && AvRotateLeft(~reg, AvRotation(second)) == first &&
                makerLength != 0;
    }

    if (valid && reporter != nullptr) {
        char code[7];
        AvIdentificationCode(second, code);
        // The further text runs to the end of the data; when the maker's text
        // took all of them (its NUL is the terminator added above) there is none.
        const uint32_t used = kAvHeaderSize + makerLength + 1;
        const uint32_t furtherLength = used <= size ? size - used : 0;
        reporter->MakerText(code, maker, makerLength, maker + makerLength + 1, furtherLength);
    }
    SecureZero(copy, size + 5);
    SecureZero(password, sizeof password);
    std::free(copy);
    return valid ? 0 : kWarnAvCheck;
}
