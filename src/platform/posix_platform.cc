// The platform object of the process and the last-error code its operations
// record.
#include <cerrno>
#include <new>

#include "platform/posix_internal.h"

namespace {

// Set by a test program that puts another platform in place of the real one.
Platform* gInstalled = nullptr;

// Made on first use and never destroyed, so that exit-time clean-up, in
// whatever order it runs, still finds it.
Platform& RealPlatform() {
    alignas(Platform) static unsigned char storage[sizeof(Platform)];
    static Platform* const real = new (storage) Platform;
    return *real;
}

}  // namespace

Platform& Os() { return gInstalled != nullptr ? *gInstalled : RealPlatform(); }

void UsePlatform(Platform* platform) { gInstalled = platform; }

namespace posix {

// 1 ("not ready"): no medium, I/O errors and missing devices, as a drive
// without a disk answers. 2 ("access denied"): permissions, read-only files
// and read-only file systems, busy executables. 3: everything else.
int32_t ErrorCodeOf(int errnoValue) {
    switch (errnoValue) {
        case ENOMEDIUM: case EIO: case ENXIO: case ENODEV: case EMEDIUMTYPE:
            return kErrNotReady;
        case EACCES: case EPERM: case EROFS: case ETXTBSY:
            return kErrAccessDenied;
        default:
            return kErrOther;
    }
}

}  // namespace posix

uint32_t Platform::Fail(int errnoValue) {
    lastError_ = posix::ErrorCodeOf(errnoValue);
    return 1;
}

int32_t Platform::LastError() { return lastError_; }

FindFile::~FindFile() {
    if (handle != 0) Os().FindEnd(handle);
}
