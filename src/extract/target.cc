// extract/target.cc: the target directory.

#include "extract/target.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// A path that is path_ itself returns at once, since snprintf would copy the buffer onto itself; a
// null path counts as "", and a name that matches after the cut keeps the open handle.
void TargetDirectory::Set(const char* path) {
    if (path == path_) return;
    char named[kPathSize];
    std::snprintf(named, sizeof named, "%s", path != nullptr ? path : "");
    if (std::strcmp(named, path_) == 0) return;
    Close();
    std::memcpy(path_, named, sizeof path_);
}

uint32_t TargetDirectory::Handle() {
    // A failed open leaves 0, so every later call tries to open again.
    if (handle_ == 0) handle_ = Os().OpenDirectory(path_);
    return handle_;
}

void TargetDirectory::Close() {
    if (handle_ != 0) Os().Close(handle_);
    handle_ = 0;
}
