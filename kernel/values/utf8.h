// UTF-8 sequences: their length, their code point, and the conversions to
// and from UTF-16 that native calls need when the UTF-8 mode is on.
//
// A well-formed sequence is the shortest form of a code point up to
// U+10FFFF that is not a surrogate. A byte that does not start one is a
// character by itself; where a code point is needed it stands for
// 0xDC00 + byte, a lone low surrogate that no well-formed text contains, so
// such bytes survive every conversion and compare equal only to themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace values {

constexpr uint32_t kStrayByteBase = 0xDC00;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Bytes of the well-formed sequence at p (1 to 4), looking at no more than
// `available` bytes; 1 for a byte that starts none. A NUL byte is never part
// of a sequence, so a NUL-terminated text may pass SIZE_MAX.
int Utf8SequenceLength(const char* p, size_t available);

// The code point of the `length`-byte character at p, as measured by
// Utf8SequenceLength (a stray byte gives 0xDC00 + byte).
uint32_t Utf8CodePoint(const char* p, int length);

// Writes the UTF-8 form of a code point (a stray-byte code gives its byte)
// into out and gives its length.
int EncodeUtf8(uint32_t code, char out[4]);

// Appends the UTF-8 form of a code point (a stray-byte code gives its byte).
void AppendUtf8(uint32_t code, std::string& out);

bool IsStrayByteCode(uint32_t code);

// Whole-text conversions. Utf8ToUtf16 gives the units of text without a
// terminator; Utf16ToUtf8 reads units up to a zero unit. A lone surrogate
// that came from a stray byte turns back into that byte; any other lone
// surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(const char* text);
std::string Utf16ToUtf8(const char16_t* units);

} // namespace values
