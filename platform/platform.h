// The operating system behind one small interface. Everything above this
// header is plain standard C++; the POSIX and Win32 halves implement it.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

} // namespace platform
