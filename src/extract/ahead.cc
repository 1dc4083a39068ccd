// extract/ahead.cc: members decoded ahead by worker threads.
//
// The plan is a table of slots, one per entry the main thread walks. Workers
// take slots on from the next few open ones, the longest first (PickLocked),
// one member each at a time. One lock guards the table; the bytes themselves
// are written by one worker and read by the main thread only after they are
// published under the lock.
//
// Nothing here can keep the main thread waiting for ever. The slot it waits
// for is the first open one, taken on by the next worker free: every slot
// before it is given up (their budget comes back as their workers notice),
// and every slot taken on out of turn left room in the budget for it and
// waits for nothing, so the budget has room for it; its password, if it
// needs one, the main thread has given. A worker at the main thread's slot
// never waits for the budget (it took its share before it began), only for
// the main thread to empty the ring of a streamed member, which the main
// thread is doing.

#include "extract/ahead.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>


#include "codec/bytes.h"
#include "codec/crc32.h"
#include "codec/crypt.h"
#include "codec/inflate.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCryptHeaderSize = 12;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflate = 8;
constexpr uint32_t kMethodDeflate64 = 9;

// The run whose workers are stopped when the process ends early (an error,
// Esc): they must not run on while the process tears down.
std::atomic<DecodeAhead*> gRunning{nullptr};

void StopAtExit() {
    if (DecodeAhead* running = gRunning.exchange(nullptr)) running->Stop();
}

}  // namespace

struct DecodeAhead::Worker {
    DecodeAhead* pool = nullptr;
    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint8_t[]> window;
    Inflater inflater;
    ZipKeys keys;
};

// The member a worker is at: where its data are read from, and where its
// decoded bytes go.
struct AheadDecodeContext {
    DecodeAhead* pool;
    DecodeAhead::Slot* slot;
    ZipKeys* keys;
    uint64_t position = 0;   // of the next byte to read
    uint64_t inputLeft = 0;
    bool decrypting = false;
    bool failed = false;     // a read failed, or the member was given up
    uint64_t expected = 0;
    uint64_t written = 0;
    uint32_t crc = 0xFFFFFFFF;
    // The buffer being filled (kept bytes only).
    uint8_t* chunk = nullptr;
    uint32_t chunkUsed = 0;
    uint64_t kept = 0;  // bytes put into buffers

    bool GivenUp() const {
        return slot->cancelled.load(std::memory_order_relaxed) ||
               pool->stopping_.load(std::memory_order_relaxed);
    }

    // As the engine reads a member: at most what is left of it.
    uint32_t Read(uint8_t* buffer, uint32_t count) {
        if (failed || GivenUp()) {
            failed = true;
            return 0;
        }
        if (count > inputLeft) count = static_cast<uint32_t>(inputLeft);
        if (count == 0) return 0;
        uint32_t got = 0;
        if (Os().ReadAtUnrecorded(pool->handle_, position, buffer, count, &got) != 0 ||
            got > count) {
            failed = true;
            return 0;
        }
        position += got;
        inputLeft -= got;
        if (decrypting && got > 0) keys->DecryptBuffer(buffer, got);
        return got;
    }

    // As the engine writes a member: nothing past its size counts.
    void Write(const uint8_t* buffer, uint32_t count) {
        if (count > expected - written) count = static_cast<uint32_t>(expected - written);
        CrcAccumulate(&crc, buffer, count);
        written += count;
        if (!pool->keepData_ || failed) return;
        while (count > 0) {
            if (chunk == nullptr) {
                chunkUsed = 0;
                chunk = pool->NewChunk();
                if (chunk == nullptr) {
                    failed = true;
                    return;
                }
            }
            uint32_t n = pool->limits_.chunkSize - chunkUsed;
            if (n > count) n = count;
            std::memcpy(chunk + chunkUsed, buffer, n);
            chunkUsed += n;
            kept += n;
            buffer += n;
            count -= n;
            // A full chunk goes, and the last of the member.
            if (chunkUsed == pool->limits_.chunkSize || kept == expected) Publish();
        }
    }

    // Hands the full buffer to the main thread; a streamed member waits for
    // room in its ring first.
    void Publish() {
        DecodeAhead::Chunk c{chunk, chunkUsed};
        chunk = nullptr;
        DecodeAhead& p = *pool;
        std::unique_lock<std::mutex> lock(p.mutex_);
        DecodeAhead::Slot& s = *slot;
        while (s.streamed && s.chunks.size() >= p.limits_.ringChunks && !GivenUp()) {
            p.workCv_.wait(lock);
        }
        if (GivenUp()) {
            failed = true;
            p.FreeChunk(s, c);
            return;
        }
        s.chunks.push_back(c);
        p.readyCv_.notify_all();
    }
};

namespace {

uint32_t AheadRead(void* context, uint8_t* buffer, uint32_t count) {
    return static_cast<AheadDecodeContext*>(context)->Read(buffer, count);
}
void AheadWrite(void* context, const uint8_t* buffer, uint32_t count) {
    static_cast<AheadDecodeContext*>(context)->Write(buffer, count);
}

}  // namespace

uint32_t DecodeWorkerCount(bool splitArchive) {
    if (splitArchive) return 0;
    uint32_t n = Os().DecodeThreads();
    if (n <= 1) return 0;
    return n < kMaxDecodeWorkers ? n : kMaxDecodeWorkers;
}

DecodeAhead::DecodeAhead(uint32_t archiveHandle, std::vector<const ZipEntry*> plan,
                         bool keepData, uint32_t workers, const AheadLimits& limits)
    : handle_(archiveHandle), keepData_(keepData), limits_(limits), slots_(plan.size()) {
    for (size_t i = 0; i < plan.size(); ++i) {
        slots_[i].entry = plan[i];
        if (plan[i] == nullptr) slots_[i].state = SlotState::kMain;
    }
    if (workers > kMaxDecodeWorkers) workers = kMaxDecodeWorkers;
    for (uint32_t i = 0; i < workers; ++i) {
        std::unique_ptr<Worker> w(new (std::nothrow) Worker);
        if (w == nullptr) break;
        w->pool = this;
        w->input.reset(new (std::nothrow) uint8_t[kInflateInputSize]);
        // Zeroed: see Inflater::Setup.
        w->window.reset(new (std::nothrow) uint8_t[kInflateWindowSize + kInflateWindowSlack]());
        if (w->input == nullptr || w->window == nullptr) break;
        workers_.push_back(std::move(w));
    }
    if (workers_.empty()) return;
    // Room for every chunk the budget allows, so that freeing one never
    // needs memory.
    spare_.reserve(limits_.budget / limits_.chunkSize + 1);
    static const bool registered = std::atexit(StopAtExit) == 0;
    (void)registered;
    gRunning.store(this);
    for (auto& w : workers_) {
        uint64_t thread = 0;
        if (Os().StartThread(WorkerMain, w.get(), &thread) != 0) break;
        threads_.push_back(thread);
    }
}

DecodeAhead::~DecodeAhead() {
    Stop();
    DecodeAhead* self = this;
    gRunning.compare_exchange_strong(self, nullptr);
    for (Slot& s : slots_) DropLocked(s);
    if (inFlightSlot_ != nullptr) FreeChunk(*inFlightSlot_, inFlight_);
    for (uint8_t* chunk : spare_) std::free(chunk);
    // A worker's input buffer and window held decrypted bytes, if any.
    for (auto& w : workers_) {
        SecureZero(w->input.get(), kInflateInputSize);
        SecureZero(w->window.get(), kInflateWindowSize + kInflateWindowSlack);
    }
    if (password_ != nullptr) SecureZero(password_.get(), passwordLength_);
}

void DecodeAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        stopping_.store(true);
    }
    workCv_.notify_all();
    for (uint64_t t : threads_) Os().JoinThread(t);
}

void DecodeAhead::SetPassword(const char* password) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (havePassword_) return;
        passwordLength_ = std::strlen(password) + 1;
        password_.reset(new (std::nothrow) char[passwordLength_]);
        if (password_ == nullptr) return;
        std::memcpy(password_.get(), password, passwordLength_);
        havePassword_ = true;
    }
    workCv_.notify_all();
}

// Chunks are all of one size and used again: memory new to the process
// costs a page fault a page, about half what decoding into it costs. As
// workers take a spare before they allocate, the chunks made never number
// more than were in use at once, which the budget bounds.
uint8_t* DecodeAhead::NewChunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
        uint8_t* chunk = spare_.back();
        spare_.pop_back();
        return chunk;
    }
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(limits_.chunkSize));
    if (chunk != nullptr) {
        bytes_ += limits_.chunkSize;
        peakBytes_.store(bytes_);
    }
    return chunk;
}

// Called with the lock held.
void DecodeAhead::FreeChunk(const Slot& s, Chunk c) {
    if (c.data == nullptr) return;
    // Decrypted bytes do not stay behind, in a spare or in freed memory.
    if (s.entry != nullptr && s.entry->Encrypted()) SecureZero(c.data, c.size);
    spare_.push_back(c.data);
}

void DecodeAhead::DropLocked(Slot& s) {
    for (const Chunk& c : s.chunks) FreeChunk(s, c);
    s.chunks.clear();
    s.chunks.shrink_to_fit();
    held_ -= s.reserved;
    s.reserved = 0;
}

void DecodeAhead::WorkerMain(void* worker) {
    Worker& w = *static_cast<Worker*>(worker);
    w.pool->Run(w);
}

namespace {

// About how long a member takes to decode, in the time of copying a byte.
// Inflating costs mostly by the compressed bytes (each is about a symbol
// to decode); data that did not compress is mostly stored blocks, copied.
// Decrypting costs by the compressed bytes, one after another.
uint64_t DecodeCost(const ZipEntry* e) {
    const uint64_t size = e->UncompressedSize64();
    const uint64_t packed = e->CompressedSize64();
    uint64_t cost = 2 * size;
    if (e->Method() != kMethodStored && packed < size - size / 16) cost = 27 * packed + size;
    if (e->Encrypted()) cost += 75 * packed;
    return cost;
}

// Open slots a worker looks over for the longest to take on.
constexpr uint32_t kLookahead = 16;

}  // namespace

// A worker takes on the member the main thread is at first, then the
// longest of the next few: the last ones to finish are then short ones, and
// the workers finish close together.
// Extracting, a member taken on before others ahead of it must leave the
// budget room for all of those, so that the member the main thread waits
// for can always be taken on; and no streamed member goes out of turn, as
// its worker would wait for the main thread to reach it.
uint32_t DecodeAhead::PickLocked() {
    const uint32_t count = static_cast<uint32_t>(slots_.size());
    uint32_t best = count;
    uint64_t bestCost = 0;
    uint32_t looked = 0;
    uint64_t passedOver = 0;  // the shares of open slots before the one looked at
    for (uint32_t i = next_; i < count && looked < kLookahead; ++i) {
        const Slot& s = slots_[i];
        if (s.state != SlotState::kOpen) continue;
        ++looked;
        const uint64_t share = ShareOf(s.entry);
        const bool first = looked == 1;
        bool takes = !(s.entry->Encrypted() && !havePassword_);
        if (keepData_) {
            // Taken on before members ahead of it, a member must leave the
            // budget room for all of those, and must not wait for the main
            // thread: no streamed member goes out of turn.
            takes = takes && held_ + passedOver + share <= limits_.budget &&
                    (first || !Streamed(s.entry));
            passedOver += share;
        }
        if (!takes) continue;
        if (i == mainIndex_) return i;  // the main thread waits for it
        const uint64_t cost = DecodeCost(s.entry);
        if (best == count || cost > bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

bool DecodeAhead::Streamed(const ZipEntry* e) const {
    return keepData_ && e->UncompressedSize64() > limits_.hold;
}

// A streamed member's share: its ring, the chunk the worker fills and the
// one the main thread writes.
uint64_t DecodeAhead::ShareOf(const ZipEntry* e) const {
    if (!keepData_) return 0;
    const uint64_t chunk = limits_.chunkSize;
    const uint64_t chunks = Streamed(e) ? limits_.ringChunks + 2
                                        : (e->UncompressedSize64() + chunk - 1) / chunk;
    return chunks * chunk;
}

void DecodeAhead::Run(Worker& w) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint32_t count = static_cast<uint32_t>(slots_.size());
    while (!stopped_) {
        if (next_ < mainIndex_) next_ = mainIndex_;
        while (next_ < count && slots_[next_].state != SlotState::kOpen) ++next_;
        if (next_ >= count) break;
        // An encrypted member waits for the password; the budget must have
        // room for what the member keeps waiting at once.
        const uint32_t index = PickLocked();
        if (index == count) {
            workCv_.wait(lock);
            continue;
        }
        Slot& s = slots_[index];
        const uint64_t share = ShareOf(s.entry);
        if (held_ + share > limits_.budget) {
            workCv_.wait(lock);
            continue;
        }
        s.state = SlotState::kClaimed;
        s.streamed = Streamed(s.entry);
        s.reserved = share;
        held_ += share;
        // The chunk list as long as it ever gets: a streamed member's holds
        // its ring only, as the main thread takes chunks off its front.
        if (keepData_) {
            s.chunks.reserve(s.streamed ? limits_.ringChunks : share / limits_.chunkSize);
        }
        lock.unlock();
        Decode(w, index);
        lock.lock();
    }
}

// Reads the member's local header for where its data start, checks the
// password on its encryption header, then copies or inflates the data. The
// slot is then done: clean only when nothing at all was unusual.
void DecodeAhead::Decode(Worker& w, uint32_t index) {
    Slot& s = slots_[index];
    const ZipEntry* e = s.entry;
    AheadDecodeContext x{this, &s, &w.keys};
    x.expected = e->UncompressedSize64();

    const uint64_t offset = e->LocalHeaderOffset64();
    uint8_t header[kLocalHeaderSize] = {};
    uint32_t got = 0;
    bool ok = Os().ReadAtUnrecorded(handle_, offset, header, kLocalHeaderSize, &got) == 0 &&
              got == kLocalHeaderSize && LoadLe32(header) == kLocalSignature;
    const uint64_t dataStart =
        offset + kLocalHeaderSize + LoadLe16(header + 26) + LoadLe16(header + 28);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.dataStart = ok ? dataStart : 0;
        s.started = true;
    }
    readyCv_.notify_all();

    x.position = dataStart;
    x.inputLeft = e->CompressedSize64();
    if (ok && e->Encrypted()) {
        uint8_t crypt[kCryptHeaderSize] = {};
        ok = Os().ReadAtUnrecorded(handle_, x.position, crypt, kCryptHeaderSize, &got) == 0 &&
             got == kCryptHeaderSize;
        w.keys.DecryptHeader(password_.get(), crypt);
        ok = ok && crypt[kCryptHeaderSize - 1] == e->PasswordCheckByte();
        SecureZero(crypt, sizeof crypt);
        x.position += kCryptHeaderSize;
        x.inputLeft = x.inputLeft >= kCryptHeaderSize ? x.inputLeft - kCryptHeaderSize : 0;
        x.decrypting = true;
    }
    const uint32_t method = e->Method();
    if (!ok) {
    } else if (method == kMethodStored) {
        // A stored member's sizes must agree, as the engine requires.
        ok = x.inputLeft == x.expected;
        while (ok && x.written < x.expected && !x.failed) {
            const uint64_t left = x.expected - x.written;
            const uint32_t n = left < kInflateInputSize ? static_cast<uint32_t>(left)
                                                         : kInflateInputSize;
            const uint32_t read = x.Read(w.input.get(), n);
            if (read == 0) break;
            x.Write(w.input.get(), read);
        }
    } else if (method == kMethodDeflate || method == kMethodDeflate64) {
        InflateIo io{};
        io.input = w.input.get();
        io.inputCapacity = kInflateInputSize;
        io.window = w.window.get();
        io.windowCapacity = kInflateWindowSize + kInflateWindowSlack;
        io.read = AheadRead;
        io.write = AheadWrite;
        io.context = &x;
        w.inflater.Setup(io);
        ok = w.inflater.Inflate(method == kMethodDeflate) == 0;
    } else {
        ok = false;
    }
    w.keys.Wipe();
    const bool clean = ok && !x.failed && x.written == x.expected && ~x.crc == e->Crc();

    std::lock_guard<std::mutex> lock(mutex_);
    if (x.chunk != nullptr) FreeChunk(s, Chunk{x.chunk, x.chunkUsed});  // an unfinished buffer
    s.clean = clean;
    s.result = {x.crc, x.written};
    if (s.cancelled.load(std::memory_order_relaxed)) {
        DropLocked(s);
        s.state = SlotState::kDropped;
        workCv_.notify_all();  // budget freed
    } else {
        s.state = SlotState::kDone;
    }
    readyCv_.notify_all();
}

bool DecodeAhead::Take(uint32_t index, uint64_t dataStart, AheadSink sink, void* context,
                       AheadResult* result) {
    if (index >= slots_.size()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (index > mainIndex_) {
        mainIndex_ = index;
        workCv_.notify_all();
    }
    Slot& s = slots_[index];
    // A worker takes the member on soon: members are taken on in order (or,
    // testing, from the next few), the budget has room for the member the
    // main thread is at, and its password is known by now. The main thread
    // waits for that rather than decode it beside workers busy with others.
    // Only without workers does it decode the member itself.
    // An encrypted member whose password the workers lack (it could not be
    // copied) is the main thread's.
    readyCv_.wait(lock, [this, &s] {
        return s.state != SlotState::kOpen || stopped_ || threads_.empty() ||
               (s.entry->Encrypted() && !havePassword_);
    });
    if (s.state == SlotState::kOpen) s.state = SlotState::kMain;
    if (s.state == SlotState::kMain || s.state == SlotState::kDropped) return false;
    readyCv_.wait(lock, [&s] { return s.started; });
    if (s.dataStart != dataStart) {
        // Not the data the main thread found: it decodes the member itself.
        s.cancelled.store(true);
        workCv_.notify_all();
        return false;
    }
    if (s.state == SlotState::kDone && !s.clean) {
        // Known bad before any of it went out: nothing to hand over.
        DropLocked(s);
        s.state = SlotState::kDropped;
        workCv_.notify_all();  // budget freed
        return false;
    }
    for (;;) {
        readyCv_.wait(lock, [&s] { return !s.chunks.empty() || s.state == SlotState::kDone; });
        if (!s.chunks.empty()) {
            // Off the front: the list holds only what waits (a ring's few
            // chunks, or a held member's), however long the member.
            const Chunk c = s.chunks.front();
            s.chunks.erase(s.chunks.begin());
            workCv_.notify_all();  // room in the ring
            // The sink may end the process (a full disk): the chunk stays
            // known, to be wiped and freed at exit, until it returns.
            inFlight_ = c;
            inFlightSlot_ = &s;
            lock.unlock();
            sink(context, c.data, c.size);
            lock.lock();
            inFlight_ = Chunk{nullptr, 0};
            inFlightSlot_ = nullptr;
            FreeChunk(s, c);
            continue;
        }
        break;
    }
    *result = s.result;
    return s.clean;
}

void DecodeAhead::Passed(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= slots_.size()) return;
    Slot& s = slots_[index];
    if (s.state == SlotState::kClaimed) {
        s.cancelled.store(true);  // the worker drops it when it stops
    } else {
        DropLocked(s);
        s.state = SlotState::kDropped;
    }
    if (index + 1 > mainIndex_) mainIndex_ = index + 1;
    workCv_.notify_all();
}
