// Members decoded ahead by worker threads: every member comes to the taker in
// order with its bytes, CRC and size; anything unusual comes back undone; the
// bytes waiting stay within the budget; and the workers stop wherever the run
// ends. Small bounds make a few hundred KB exercise the budget and the ring.
// Run under ThreadSanitizer too (scripts/test.sh).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../archive/zip_builder.h"
#include "archive/zipentry.h"
#include "codec/crc32.h"
#include "extract/ahead.h"
#include "platform/platform.h"
#include "support.h"

namespace {

std::string Text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"member ", "ahead ", "ring\n", "budget ", "worker ",
                                         "0123456789 ", "zip ", "order "};
    std::string s;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 8];
        if ((seed >> 8) % 5 == 0) s += static_cast<char>(seed >> 24);
    }
    s.resize(n);
    return s;
}

// The traditional scheme, encrypting.
std::string Encrypt(const std::string& plain, const char* password) {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    auto crc = [](uint32_t c, uint8_t b) { return kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8); };
    auto update = [&](uint8_t b) {
        k0 = crc(k0, b);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc(k2, static_cast<uint8_t>(k1 >> 24));
    };
    for (const char* p = password; *p != '\0'; ++p) update(static_cast<uint8_t>(*p));
    std::string out;
    for (char c : plain) {
        const uint32_t t = (k2 | 2) & 0xFFFF;
        out += static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
        update(static_cast<uint8_t>(c));
    }
    return out;
}

enum class Kind { kStored, kDeflate, kEncrypted, kDamaged, kMainOwn, kMoved };

struct Planned {
    const char* name;
    Kind kind;
    size_t size;
};

// Bounds small enough for the members below: the 600 KB member is streamed
// through a ring of two 16 KB buffers, the others are held whole.
AheadLimits SmallLimits() {
    AheadLimits limits;
    limits.budget = 256 * 1024;
    limits.hold = 128 * 1024;
    limits.chunkSize = 16 * 1024;
    limits.ringChunks = 2;
    return limits;
}

const Planned kPlan[] = {
    {"stored.txt", Kind::kStored, 40000},        {"deflate.txt", Kind::kDeflate, 120000},
    {"streamed.txt", Kind::kDeflate, 600000},    {"more.txt", Kind::kDeflate, 100000},
    {"encrypted.txt", Kind::kEncrypted, 90000},  {"damaged.txt", Kind::kDamaged, 30000},
    {"main.txt", Kind::kMainOwn, 5000},          {"moved.txt", Kind::kMoved, 20000},
    {"last.txt", Kind::kDeflate, 110000},
};
constexpr size_t kMembers = sizeof kPlan / sizeof kPlan[0];
const char kPassword[] = "ahead pw";

class DecodeAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<testzip::Member> members;
        for (size_t i = 0; i < kMembers; ++i) {
            const Planned& p = kPlan[i];
            plain_.push_back(Text(p.size, static_cast<uint32_t>(i + 1)));
            testzip::Member m;
            m.name = p.name;
            m.data = plain_[i];
            if (p.kind != Kind::kStored && p.kind != Kind::kDamaged) {
                m.method = 8;
                m.data = testsupport::RawDeflate(plain_[i]);
            }
            m.overrideCrc = true;
            m.crcOverride = testzip::Crc32(plain_[i]) + (p.kind == Kind::kDamaged ? 1 : 0);
            if (p.kind == Kind::kEncrypted) {
                m.flags = 1;
                std::string header = Text(11, 99);
                header += static_cast<char>(m.crcOverride >> 24);  // the check byte
                m.data = Encrypt(header + m.data, kPassword);
            }
            members.push_back(m);
        }
        testzip::Built built = testzip::Build(members);
        for (size_t i = 0; i < kMembers; ++i) {  // the sizes decoded
            testzip::Patch(built.bytes, built.localOffsets[i] + 22,
                           static_cast<uint32_t>(plain_[i].size()));
            testzip::Patch(built.bytes, built.centralOffsets[i] + 24,
                           static_cast<uint32_t>(plain_[i].size()));
        }
        bytes_ = built.bytes;
        for (size_t i = 0; i < kMembers; ++i) {
            entries_.push_back(reinterpret_cast<const ZipEntry*>(bytes_.data() + built.centralOffsets[i]));
            dataStart_.push_back(built.localOffsets[i] + kLocalHeaderSize + members[i].name.size());
        }
        handle_ = Os().OpenToRead(dir_.Write("a.zip", bytes_).c_str());
        ASSERT_NE(0u, handle_);
    }
    void TearDown() override {
        if (handle_ != 0) Os().Close(handle_);
    }

    std::vector<const ZipEntry*> Plan() const {
        std::vector<const ZipEntry*> plan(entries_);
        for (size_t i = 0; i < kMembers; ++i) {
            if (kPlan[i].kind == Kind::kMainOwn) plan[i] = nullptr;
        }
        return plan;
    }

    static void Append(void* context, const uint8_t* data, uint32_t count) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), count);
    }

    testsupport::ScratchDir dir_;
    std::string bytes_;
    std::vector<std::string> plain_;
    std::vector<const ZipEntry*> entries_;
    std::vector<uint64_t> dataStart_;
    uint32_t handle_ = 0;
};

TEST_F(DecodeAheadTest, HandsOverEachMemberInOrder) {
    for (bool keep : {true, false})
    for (uint32_t workers : {1u, 3u}) {
        SCOPED_TRACE(std::string(keep ? "extracting" : "testing") + ", workers " +
                     std::to_string(workers));
        DecodeAhead ahead(handle_, Plan(), keep, workers, SmallLimits());
        ASSERT_EQ(workers, ahead.Workers());
        for (size_t i = 0; i < kMembers; ++i) {
            SCOPED_TRACE(kPlan[i].name);
            const Kind kind = kPlan[i].kind;
            // As the main thread gives the password once it has it (typed at
            // the first encrypted member): workers wait for it till then.
            if (kind == Kind::kEncrypted) ahead.SetPassword(kPassword);
            std::string got;
            AheadResult result{};
            const uint64_t start = dataStart_[i] + (kind == Kind::kMoved ? 1 : 0);
            const bool taken = ahead.Take(static_cast<uint32_t>(i), start, Append, &got, &result);
            ahead.Passed(static_cast<uint32_t>(i));
            const bool clean = kind != Kind::kDamaged && kind != Kind::kMainOwn && kind != Kind::kMoved;
            ASSERT_EQ(clean, taken);
            if (!clean) continue;
            EXPECT_EQ(plain_[i].size(), result.size);
            EXPECT_EQ(testzip::Crc32(plain_[i]), ~result.crc);
            EXPECT_TRUE(keep ? got == plain_[i] : got.empty());
        }
        if (keep) {
            EXPECT_LE(ahead.PeakBytes(), SmallLimits().budget);
        }
    }
}

// A streamed member taken on out of turn would fill its ring and wait for
// the main thread, which waits for the member before it: no worker may do
// that. Here the one worker chooses while the main thread is still at
// member 0 (its own), with the held member 1 and the longer streamed member
// 2 open; had it taken member 2, Take(1) would wait for ever.
TEST_F(DecodeAheadTest, NoStreamedMemberOutOfTurn) {
    ASSERT_GT(plain_[2].size(), SmallLimits().hold);
    ASSERT_LE(plain_[1].size(), SmallLimits().hold);
    DecodeAhead ahead(handle_, {nullptr, entries_[1], entries_[2]}, true, 1, SmallLimits());
    // Its first chunk shows the worker has chosen a member.
    while (ahead.PeakBytes() == 0) std::this_thread::yield();
    ahead.Passed(0);
    for (uint32_t i : {1u, 2u}) {
        std::string got;
        AheadResult result{};
        ASSERT_TRUE(ahead.Take(i, dataStart_[i], Append, &got, &result));
        EXPECT_EQ(plain_[i], got);
        ahead.Passed(i);
    }
}

// Workers without the password (it could not be kept) leave an encrypted
// member to the main thread, which must not wait for them.
TEST_F(DecodeAheadTest, EncryptedMemberWithoutPasswordIsTheMainThreads) {
    ASSERT_EQ(Kind::kEncrypted, kPlan[4].kind);
    DecodeAhead ahead(handle_, {entries_[4]}, true, 1, SmallLimits());
    std::string got;
    AheadResult result{};
    EXPECT_FALSE(ahead.Take(0, dataStart_[4], Append, &got, &result));
    EXPECT_EQ("", got);
}

// Wherever the run ends (after any member, with members held, taken in part
// or streaming into a full ring), the workers stop and everything goes.
// A worker left waiting would hang the test; a buffer left behind shows
// under the leak checker.
TEST_F(DecodeAheadTest, StopsWhereverTheRunEnds) {
    for (size_t stopAt = 0; stopAt <= kMembers; ++stopAt)
    for (uint32_t workers : {1u, 2u})
    for (bool explicitStop : {false, true}) {
        SCOPED_TRACE("stop before member " + std::to_string(stopAt) + ", workers " +
                     std::to_string(workers));
        DecodeAhead ahead(handle_, Plan(), true, workers, SmallLimits());
        ahead.SetPassword(kPassword);
        for (size_t i = 0; i < stopAt; ++i) {
            std::string got;
            AheadResult result{};
            // Every other member (the streamed one among them) is passed over
            // untaken, as the main thread does with one it skips: the one
            // worker must leave it for the next.
            if (i % 2 == 1) ahead.Take(static_cast<uint32_t>(i), dataStart_[i], Append, &got, &result);
            ahead.Passed(static_cast<uint32_t>(i));
        }
        if (explicitStop) ahead.Stop();
    }
}

}  // namespace
