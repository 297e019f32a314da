// The operating system behind one small interface. Everything above this
// header is plain standard C++; the POSIX and Win32 halves implement it.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

// Fills table[b] with the lower-case form of the single byte b in the user's
// locale. Multi-byte character sets fold only ASCII letters, so the bytes of
// a multi-byte character are never altered.
void FillLowerCaseTable(uint32_t table[256]);

} // namespace platform
