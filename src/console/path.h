// console/path.h: the size of a path. The platform layer takes paths of at
// most 259 characters and states the buffer size, kPathSize (platform.h);
// every buffer that holds a path or a name is that big, terminator included.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The most characters a path holds.
constexpr uint32_t kMaxPath = kPathSize - 1;
