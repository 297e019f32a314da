// Texts and words: making them, and turning values into them.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace values {

// A global flag, set only while `identical?` runs: text comparisons in Equal
// are then byte for byte instead of case-folded.
extern bool ExactFlag;

void MakeText(uint32_t type, const char* text, Cell* cell);
void NewTextObject(Cell* cell, uint32_t n); // a String with room for n bytes, all zero
// A new String of the `length` bytes of `text` and a NUL, whatever its
// length. Text in the arena is copied first, since making the String may
// move it.
void NewString(const char* text, size_t length, Cell* cell);
// Adds the `added` bytes at `tail` (outside the arena) to the end of
// `string`, a String that no other Cell holds, its object sized as
// NewTextObject sizes one for the joined text.
void AppendText(Cell* string, const char* tail, size_t added);
// The String whose length AppendText keeps (0 for none); when that
// descriptor is freed the length is dropped.
extern uint32_t AppendedDescriptor;
inline void ForgetAppendedLength(uint32_t descriptor) {
    if (AppendedDescriptor == descriptor) AppendedDescriptor = 0;
}
void CharAt(const Cell* value, int i, Cell* out);
void ToText(Cell* cell);
void RequireText(Cell* cell);
bool AsWord(Cell* cell);
void ToWord(Cell* cell);
void ToKnownWord(const Cell* value);
void AsNamespace(Cell* cell);
const char* TextOf(const Cell* value);
// The cell becomes a RawWord (payload: the low 32 bits of the address);
// the full pointer is returned. Use it before anything allocates.
const char* ToTextPointer(Cell* cell);

// The printed text of a Number, Boolean, word or String, made without
// touching the heap: Equal and other comparisons use it so that they never
// allocate. Other values give the empty text.
struct TextForm {
    const char* text;
    char buffer[kNumberFormBytes + kMaxWordBytes + 2];
};
void FormText(const Cell* value, TextForm* form);

bool Equal(const Cell* a, const Cell* b);
bool NumberEqual(const Cell* a, const Cell* b);
// std::floor(x) == x without the library call: below 2^52 a double is whole
// when its conversion to an integer gives it back; above, every finite one
// is, and so are the infinities (NaN is not).
inline bool IsWholeNumber(double x) {
    if (std::fabs(x) < 4503599627370496.0) return double(int64_t(x)) == x;
    return x == x;
}

// x moved half a unit away from zero: its truncation toward zero is x
// rounded half away from zero, as the arithmetic rounds its inputs.
inline double RoundHalfAway(double x) {
    return x >= 0 ? x + 0.5 : x - 0.5;
}

// x rounded so into a signed 32-bit integer; false outside that range
// (where the handlers refuse the input).
inline bool RoundsToInt32(double x, int32_t* out) {
    double y = RoundHalfAway(x);
    if (!(y >= -2147483648.0 && y <= 2147483647.0)) return false;
    *out = int32_t(y);
    return true;
}

// Equal on two Number Cells as far as their values decide it: 1 or 0, or -1
// when only the printed forms can (a fraction on either side). Inline: the
// Engine's evaluation loop compares numbers with it too.
inline int NumbersEqualByValue(const Cell* a, const Cell* b) {
    if (a->aux == b->aux && a->payload == b->payload) return 1;
    double x = NumberOf(a);
    double y = NumberOf(b);
    if (IsWholeNumber(x) && IsWholeNumber(y)) return x == y ? 1 : 0;
    return -1;
}
bool ScalarEqual(const Cell* a, const Cell* b);

} // namespace values
