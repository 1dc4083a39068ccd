// extract/target.h: the target directory of an extraction, held open once it
// is needed. Below it nothing is followed outside it: files are looked for,
// made and opened beneath its handle.
#pragma once

#include <cstdint>

#include "console/path.h"

class TargetDirectory {
public:
    TargetDirectory() = default;
    ~TargetDirectory() { Close(); }
    TargetDirectory(const TargetDirectory&) = delete;
    TargetDirectory& operator=(const TargetDirectory&) = delete;

    // Names the directory ("" the current one), cut to kMaxPath characters;
    // a handle open for another name is closed.
    void Set(const char* path);
    const char* path() const { return path_; }
    // The directory, opened as named when first needed; 0 while it cannot be
    // opened (it may not exist yet).
    uint32_t Handle();
    void Close();

private:
    char path_[kPathSize] = {};
    uint32_t handle_ = 0;
};
