// fuzz/tracked_new.cc: the global operator new and delete of harnesses that
// run the whole program many times in one process. A run can end deep inside
// the program (its exit is trapped and jumps back to the harness), leaving
// frames whose objects are never destroyed; what they allocated with new is
// found here and freed after the run, so neither memory nor the leak check
// builds up from one run to the next.
//
// Every block carries a 16-byte header in front of what the caller gets
// (malloc's alignment is kept): blocks allocated by this thread while
// tracking is on are linked into one list, the others are marked untracked.
// Blocks come from malloc, so the sanitizers still see every overrun past a
// block's end.
#include <cstdlib>
#include <new>

#include "whole_run.h"

namespace {

struct Block {
    Block* prev;
    Block* next;
};
static_assert(sizeof(Block) == 16);

Block gTracked = {&gTracked, &gTracked};
Block* const kUntracked = reinterpret_cast<Block*>(1);
thread_local bool gTracking = false;

void* Allocate(size_t size) {
    Block* b = static_cast<Block*>(std::malloc(size + sizeof(Block)));
    if (b == nullptr) return nullptr;
    if (gTracking) {
        b->prev = &gTracked;
        b->next = gTracked.next;
        gTracked.next->prev = b;
        gTracked.next = b;
    } else {
        b->prev = b->next = kUntracked;
    }
    return b + 1;
}

void Release(void* p) {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    if (b->prev != kUntracked) {
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    std::free(b);
}

}  // namespace

namespace wholerun {

void TrackAllocations(bool on) { gTracking = on; }

size_t FreeTracked() {
    size_t freed = 0;
    while (gTracked.next != &gTracked) {
        Release(gTracked.next + 1);
        ++freed;
    }
    return freed;
}

}  // namespace wholerun

void* operator new(size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) std::abort();  // no exceptions to throw
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
