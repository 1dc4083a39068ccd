// Two decoders and two key sets at work at the same time in two threads:
// each thread decodes and decrypts a stream of its own, again and again, and
// its results must be those of the same work done alone. Run under
// ThreadSanitizer (scripts/test.sh), shared state that either changes is a
// reported race; without it, wrong bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/crc32.h"
#include "codec/crypt.h"
#include "codec/inflate.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like bytes from a fixed seed: repeats near and far.
Bytes Sample(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"alpha ", "beta ", "gamma\n", "delta ", "window ",
                                         "stream ", "0123456789 ", "zeta "};
    Bytes out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const char* w = kWords[(seed >> 16) % 8];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        if ((seed >> 8) % 7 == 0) out.push_back(static_cast<uint8_t>(seed >> 24));
    }
    out.resize(n);
    return out;
}

Bytes Deflated(const Bytes& data, bool fixedCodes) {
    const std::string packed =
        testsupport::RawDeflate(std::string(data.begin(), data.end()), fixedCodes);
    return Bytes(packed.begin(), packed.end());
}

struct Feed {
    const Bytes* in;
    size_t at;
    Bytes out;
};

uint32_t FeedRead(void* context, uint8_t* buffer, uint32_t count) {
    Feed* f = static_cast<Feed*>(context);
    size_t n = f->in->size() - f->at;
    if (n > count) n = count;
    if (n > 0) std::memcpy(buffer, f->in->data() + f->at, n);
    f->at += n;
    return static_cast<uint32_t>(n);
}

void FeedWrite(void* context, const uint8_t* buffer, uint32_t count) {
    static_cast<Feed*>(context)->out.insert(static_cast<Feed*>(context)->out.end(), buffer,
                                             buffer + count);
}

// One thread's work.
struct Job {
    std::vector<Bytes> streams;  // raw Deflate streams, decoded in turn
    Bytes cipher;                // bytes to decrypt
    const char* password;
};

// What one round of a job gives.
struct Outcome {
    std::vector<Bytes> decoded;  // each stream's output (empty when it failed)
    Bytes plain;
    uint32_t crc = 0;
    bool operator==(const Outcome&) const = default;
};

// A round with a decoder, buffers and keys of its own.
Outcome Round(const Job& job) {
    Outcome o;
    auto inflater = std::make_unique<Inflater>();
    Bytes input(4096);  // small pieces: many refills and careful steps
    Bytes window(kInflateWindowSize + kInflateWindowSlack);
    for (const Bytes& s : job.streams) {
        Feed feed{&s, 0, {}};
        InflateIo io{};
        io.input = input.data();
        io.inputCapacity = static_cast<uint32_t>(input.size());
        io.window = window.data();
        io.read = FeedRead;
        io.write = FeedWrite;
        io.context = &feed;
        io.windowCapacity = static_cast<uint32_t>(window.size());
        inflater->Setup(io);
        if (inflater->Inflate(true) != 0) feed.out.clear();
        o.decoded.push_back(feed.out);
    }
    ZipKeys keys;
    o.plain = job.cipher;
    uint8_t header[12] = {};
    keys.DecryptHeader(job.password, header);
    for (size_t at = 0; at < o.plain.size(); at += 1000) {
        const size_t n = o.plain.size() - at < 1000 ? o.plain.size() - at : 1000;
        keys.DecryptBuffer(o.plain.data() + at, static_cast<uint32_t>(n));
    }
    o.crc = CrcUpdate(o.plain.data(), static_cast<uint32_t>(o.plain.size()), 0xFFFFFFFFu);
    return o;
}

TEST(CodecThreads, TwoDecodersAndTwoKeySetsWorkAtOnce) {
    // Different data, a fixed-code stream and a dynamic one each (the
    // fixed-code tables are built by whichever thread needs them first).
    const Bytes dataA = Sample(300000, 1), dataB = Sample(200000, 2);
    const Bytes shortA = Sample(3000, 3), shortB = Sample(5000, 4);
    const Job jobs[2] = {
        {{Deflated(shortA, true), Deflated(dataA, false)}, Sample(100000, 5), "first password"},
        {{Deflated(shortB, true), Deflated(dataB, false)}, Sample(100000, 6), "second"},
    };

    constexpr int kRounds = 4;
    std::vector<Outcome> together[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) together[t].push_back(Round(jobs[t]));
        });
    }
    for (std::thread& t : threads) t.join();

    // The same work done alone, one job after the other.
    const Outcome alone[2] = {Round(jobs[0]), Round(jobs[1])};
    EXPECT_EQ(alone[0].decoded, (std::vector<Bytes>{shortA, dataA}));
    EXPECT_EQ(alone[1].decoded, (std::vector<Bytes>{shortB, dataB}));
    EXPECT_NE(alone[0].plain, alone[1].plain);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(together[t].size(), size_t{kRounds});
        for (const Outcome& o : together[t]) EXPECT_TRUE(o == alone[t]) << "thread " << t;
    }
}

}  // namespace
