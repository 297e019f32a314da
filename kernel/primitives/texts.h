// Characters of word values, shared by the list and word families.
#pragma once

#include "kernel/values/cell.h"

#include <cstddef>

namespace primitives {

// Byte offset of character `n` (from 0) in text; a two-byte character counts
// once.
size_t CharOffset(const char* text, int n);

// Where the last character of a text starts (the text itself when empty).
const char* LastCharStart(const char* text);

// Character `i` (from 0, below the count of characters) of a word value, as
// a word value in ResultCell.
void OutputCharacter(const values::Cell* word, int i);

// The character at `p` as a word value in ResultCell.
void OutputCharacterAt(const char* p);

} // namespace primitives
