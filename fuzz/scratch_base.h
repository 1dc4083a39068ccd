// fuzz/scratch_base.h: where the fuzz harnesses put their scratch files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// TMPDIR when it is set; otherwise /dev/shm, a memory file system that keeps
// the many small writes of a fuzz run off the disk, when it can be written;
// otherwise the system's temporary folder.
inline std::string ScratchBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    return error ? std::string(".") : base.string();
}
