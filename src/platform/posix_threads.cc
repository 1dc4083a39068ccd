// Threads: how many a run may decode with, and starting and joining them.
#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <new>

#include "platform/posix_internal.h"

namespace {

// The count VORSFX_THREADS asks for, or 0 when it is unset or no number.
uint32_t ThreadsFromEnvironment() {
    const char* text = std::getenv("VORSFX_THREADS");
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (*end != '\0') return 0;
    if (n > 1024) n = 1024;
    return n == 0 ? 1 : static_cast<uint32_t>(n);
}

struct ThreadStart {
    void (*body)(void*);
    void* context;
};

void* RunThread(void* start) {
    ThreadStart* s = static_cast<ThreadStart*>(start);
    ThreadStart copy = *s;
    delete s;
    copy.body(copy.context);
    return nullptr;
}

}  // namespace

uint32_t Platform::DecodeThreads() {
    if (uint32_t n = ThreadsFromEnvironment()) return n;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t Platform::StartThread(void (*body)(void*), void* context, uint64_t* thread) {
    ThreadStart* start = new (std::nothrow) ThreadStart{body, context};
    if (start == nullptr) return 1;
    // The new thread starts with every signal blocked, so Ctrl-C and the
    // signals that end a run reach the program's own thread.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t id;
    int rc = pthread_create(&id, nullptr, RunThread, start);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        delete start;
        return 1;
    }
    *thread = static_cast<uint64_t>(id);
    return 0;
}

void Platform::JoinThread(uint64_t thread) {
    pthread_join(static_cast<pthread_t>(thread), nullptr);
}
