// extract/ahead.h: members decoded ahead by worker threads. While the main
// thread writes one member, workers read, decrypt, inflate and check the CRC
// of the members that follow, each with its own decoder, keys and reads of
// the archive file, and hand the bytes over in the order the main thread asks
// for them. Workers never write files, never print and never end the run:
// a member they could not decode cleanly (a CRC or size that does not match,
// a decoder's warning, a failed read, a wrong password) is handed back
// undone, and the main thread decodes it itself as it would without workers.
// So everything the user sees comes from the main thread, in its order.
//
// Decoded bytes waiting for the main thread stay within kAheadBudget: a
// worker takes on a member only when its bytes fit beside those waiting. A
// member larger than kAheadHold is not held whole; it goes through a ring of
// kAheadRingChunks buffers from one worker to the main thread, the worker
// waiting whenever the ring is full.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/zipentry.h"

// Decoded bytes that may wait for the main thread at once.
constexpr uint64_t kAheadBudget = 64ull << 20;
// The largest member held whole; larger ones are streamed.
constexpr uint64_t kAheadHold = 16ull << 20;
// Decoded bytes travel in buffers (chunks) of this size.
constexpr uint32_t kAheadChunkSize = 512u << 10;
// Chunks a streamed member may have waiting: as much as a held member, so
// a worker on the next large member runs well ahead while the main thread
// writes this one (a small ring kept that worker waiting on the writes).
constexpr uint32_t kAheadRingChunks = kAheadHold / kAheadChunkSize;
constexpr uint32_t kMaxDecodeWorkers = 8;

// The bounds above, as a run uses them (tests make them small).
struct AheadLimits {
    uint64_t budget = kAheadBudget;
    uint64_t hold = kAheadHold;
    uint32_t chunkSize = kAheadChunkSize;
    uint32_t ringChunks = kAheadRingChunks;
};

// Takes a piece of a member's decoded bytes, in order.
using AheadSink = void (*)(void* context, const uint8_t* data, uint32_t count);

// What a worker found for a member it finished.
struct AheadResult {
    uint32_t crc;   // the running CRC register (not yet inverted)
    uint64_t size;  // the bytes decoded
};

class DecodeAhead {
public:
    // archiveHandle: the archive file, read at positions only. plan: the
    // members in the order the main thread takes them, null where the main
    // thread decodes the entry itself (or does not decode it). keepData:
    // the main thread wants the bytes (extraction); otherwise only their CRC
    // and size (testing). Starts up to `workers` threads; with none started
    // the main thread decodes everything.
    DecodeAhead(uint32_t archiveHandle, std::vector<const ZipEntry*> plan, bool keepData,
                uint32_t workers, const AheadLimits& limits = AheadLimits{});
    // Stops the workers and drops what they decoded.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    uint32_t Workers() const { return static_cast<uint32_t>(threads_.size()); }
    // The bytes of the chunks made: the most that decoded bytes waiting for
    // the main thread took at once.
    uint64_t PeakBytes() const { return peakBytes_.load(); }
    // The password of encrypted members, from now on. The first one given
    // stays.
    void SetPassword(const char* password);
    // The main thread takes plan member `index`, whose data (with its
    // encryption header, if any) start at dataStart. When a worker decoded it
    // cleanly the bytes go to sink (when kept) and the answer is true with
    // the result. False: the main thread decodes the member itself; whatever
    // went to sink before (a streamed member that failed late) is to be
    // undone. Members before index are given up.
    bool Take(uint32_t index, uint64_t dataStart, AheadSink sink, void* context,
              AheadResult* result);
    // The main thread is done with every plan member up to index: their
    // bytes are dropped, and a worker still at one of them stops.
    void Passed(uint32_t index);
    // Stops and joins the workers; their bytes are dropped. Also done at
    // process exit for a run that ends early.
    void Stop();

    struct Chunk {
        uint8_t* data;
        uint32_t size;
    };
    enum class SlotState : uint8_t { kOpen, kMain, kClaimed, kDone, kDropped };
    struct Slot {
        const ZipEntry* entry = nullptr;
        SlotState state = SlotState::kOpen;
        bool started = false;     // dataStart is known
        bool clean = false;       // kDone: decoded, CRC and size as the entry says
        std::atomic<bool> cancelled{false};  // the main thread has gone past it
        bool streamed = false;
        uint64_t dataStart = 0;
        uint64_t reserved = 0;    // its share of the budget
        AheadResult result{};
        std::vector<Chunk> chunks;  // published and waiting, in order
    };

private:
    struct Worker;
    static void WorkerMain(void* worker);
    void Run(Worker& w);
    // With the lock held: the slot a worker takes on next, or the slot count
    // when none can be taken on yet.
    uint32_t PickLocked();
    bool Streamed(const ZipEntry* e) const;
    // The part of the budget a member takes while it is decoded and waits.
    uint64_t ShareOf(const ZipEntry* e) const;
    void Decode(Worker& w, uint32_t index);
    // With the lock held: frees the slot's waiting chunks and its budget.
    void DropLocked(Slot& s);
    void FreeChunk(const Slot& s, Chunk c);
    uint8_t* NewChunk();
    friend struct AheadDecodeContext;

    const uint32_t handle_;
    const bool keepData_;
    const AheadLimits limits_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<uint64_t> threads_;
    std::mutex mutex_;
    std::condition_variable workCv_;   // workers wait here
    std::condition_variable readyCv_;  // the main thread waits here
    uint32_t next_ = 0;       // the next slot a worker may take on
    uint32_t mainIndex_ = 0;  // slots before it are given up
    uint64_t held_ = 0;       // budget reserved by slots taken on
    uint64_t bytes_ = 0;      // in chunks made
    std::vector<uint8_t*> spare_;  // chunks freed, to be used again
    // The chunk the main thread is writing out, and its slot.
    Chunk inFlight_{nullptr, 0};
    const Slot* inFlightSlot_ = nullptr;
    std::atomic<uint64_t> peakBytes_{0};
    bool stopped_ = false;
    std::atomic<bool> stopping_{false};  // read by workers without the lock
    bool havePassword_ = false;
    std::unique_ptr<char[]> password_;  // wiped when dropped
    size_t passwordLength_ = 0;
};

// How many workers an extraction or test of the archive gets: none for a
// split archive or when only one thread may decode, else the threads the
// platform allows, at most kMaxDecodeWorkers.
uint32_t DecodeWorkerCount(bool splitArchive);
