// console/path.h: the size of a path. The platform layer takes paths of at
// most 259 characters (platform.h), so every buffer that holds a path or a
// name is this big, terminator included. (It lives with the lowest of the
// layers above the platform that size their buffers by it.)
#pragma once

#include <cstdint>

constexpr uint32_t kPathSize = 260;
// The most characters a path holds.
constexpr uint32_t kMaxPath = kPathSize - 1;
