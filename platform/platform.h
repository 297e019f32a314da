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

// Whether the user's locale (as set for the process) encodes text as UTF-8:
// the character set of LC_CTYPE on POSIX, the active code page 65001 on
// Windows.
bool LocaleUsesUtf8();

// The lower case of a Unicode code point by the C library's wide-character
// mapping (the system's on Windows), whatever the process locale; a code
// point without one maps to itself.
uint32_t LowerCodePoint(uint32_t code);

// The lowest address of the calling thread's stack (it grows down on every
// target), or 0 when the system does not tell.
uintptr_t StackLowBound();

} // namespace platform
