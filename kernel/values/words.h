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
// Adds the text of `tail` (a Word or a String) to the end of `string`, a
// String that no other Cell holds, its object sized as NewTextObject sizes
// one for the joined text.
void AppendText(Cell* string, const Cell* tail);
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
// Equal on two Number Cells as far as their values decide it: 1 or 0, or -1
// when only the printed forms can (a fraction on either side). Inline: the
// Engine's evaluation loop compares numbers with it too.
inline int NumbersEqualByValue(const Cell* a, const Cell* b) {
    if (a->aux == b->aux && a->payload == b->payload) return 1;
    double x = NumberOf(a);
    double y = NumberOf(b);
    if (x == std::floor(x) && y == std::floor(y)) return x == y ? 1 : 0;
    return -1;
}
bool ScalarEqual(const Cell* a, const Cell* b);

} // namespace values
