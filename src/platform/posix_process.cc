// The process: the Ctrl-C handler and the signals that end a run, the
// program's own file, and the end of the process.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix_internal.h"

namespace {

// The handler the program gave for the first Ctrl-C. Signals are delivered
// to the process, and a signal handler reaches nothing but statics.
void (*gBreakHandler)(int) = nullptr;

// The second Ctrl-C ends the process as usual (the action is back to the
// default when this runs), but first removes a temporary file that was to
// replace an existing one: the old file stays as it was.
void OnLaterBreak(int signal) {
    posix::DropPendingOutputs();
    raise(signal);
}

void OnFirstBreak(int signal) {
    if (gBreakHandler != nullptr) gBreakHandler(signal);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnLaterBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

// SIGTERM or SIGHUP: a temporary file that was to replace an existing one
// goes (the old file stays as it was), the terminal's settings go back if a
// key read holds it in raw mode, then the signal ends the process as it would
// have. The handler is installed with SA_RESETHAND, so the signal raised
// again meets its default action once the handler returns. tcsetattr and
// raise are async-signal-safe.
void EndBySignal(int signal) {
    const int saved = errno;
    posix::DropPendingOutputs();
    posix::RestoreTerminalSettings();
    raise(signal);
    errno = saved;
}

}  // namespace

namespace posix {

void CatchEndingSignals() {
    static const int kSignals[] = {SIGTERM, SIGHUP};
    for (int signal : kSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = EndBySignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(signal, &sa, nullptr);
    }
}

}  // namespace posix

uint32_t Platform::InstallBreakHandler(void (*handler)(int)) {
    gBreakHandler = handler;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFirstBreak;
    sigemptyset(&sa.sa_mask);
    // The handler runs once; the next Ctrl-C ends the process.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    if (sigaction(SIGINT, &sa, nullptr) != 0) return 1;
    // A write past the file-size limit (ulimit -f) fails with EFBIG, which
    // Write answers as a full disk, instead of ending the process with
    // SIGXFSZ and leaving the partial file behind.
    signal(SIGXFSZ, SIG_IGN);
    posix::CatchEndingSignals();
    return 0;
}

void Platform::SetArgv0(const char* argv0) { argv0_ = argv0; }

uint32_t Platform::OwnPath(char* buffer, uint32_t size) {
    if (size == 0) return 1;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
    } else if (argv0_ == nullptr || !posix::ResolvePath(argv0_, path, sizeof path)) {
        buffer[0] = '\0';
        return 1;
    }
    size_t length = std::strlen(path);
    if (length >= size) {
        buffer[0] = '\0';
        return 1;
    }
    std::memcpy(buffer, path, length + 1);
    return 0;
}

// The same file is the same device and inode. /proc/self/exe leads to the
// running program's file even when it was renamed or removed since.
uint32_t Platform::IsOwnFile(uint32_t handle) {
    struct stat open, own;
    if (fstat(int(handle), &open) != 0) return 0;
    if (stat("/proc/self/exe", &own) != 0) {
        char path[PATH_MAX];
        if (Platform::OwnPath(path, sizeof path) != 0 || stat(path, &own) != 0) return 0;
    }
    return open.st_dev == own.st_dev && open.st_ino == own.st_ino ? 1 : 0;
}

void Platform::BeforeExit(int) {}

void Platform::Exit(int code) {
    BeforeExit(code);
    Platform::RestoreTerminal();
    std::exit(code);
}
