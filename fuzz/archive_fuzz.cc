// fuzz/archive_fuzz.cc: arbitrary bytes as an archive file: the end record
// search, the central directory in chunks and every member's local header.
// Every run must end either normally or in one of the program's own reports
// (caught by the simulated platform's exit trap); the sanitizers catch
// anything read or written outside a buffer, and the leak check anything the
// archive object did not free.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive_check.h"
#include "scratch_base.h"

namespace {

char gPath[4096];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::snprintf(gPath, sizeof gPath, "%s/vorsfx-archive-fuzz-%d.zip", ScratchBase().c_str(),
                  static_cast<int>(getpid()));
    std::atexit([] { unlink(gPath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = open(gPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) __builtin_trap();
    for (size_t done = 0; done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) __builtin_trap();
        done += static_cast<size_t>(w);
    }
    close(fd);
    int code = archivecheck::ReadArchiveFile(gPath);
    // Only archive errors (150-155) can end a read of an existing file.
    if (code != -1 && (code < 299 || code > 304)) __builtin_trap();
    return 0;
}
