// Characters (bytes, optionally two-byte characters), case folding, and the
// name table in which every word is interned.
//
// A symbol id is (exact locator << 16) | canonical locator. A locator is
// (index << 8) | bucket, index being the 1-based position in the bucket.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"

#include <cstdint>

namespace values {

// Characters.
extern uint32_t FoldTable[256]; // the locale's lower case of each byte (`casingaddr`)
extern bool DbcsMode;           // `speakDBCS`: two-byte characters exist

void InitFoldTable();
bool IsLeadByte(uint8_t byte);
const char* CharStep(const char* p);
int CharCount(const char* text);
void CopyChars(char* dst, const char* src, int n);
const char* FindChar(const char* text, char c);
uint16_t FoldChar(const char* p);
bool EqualFolded(const char* a, const char* b);
bool PrefixEqualFolded(const char* a, const char* b, int n);
bool FoldedGreater(const char* a, const char* b);

// Names.
void InitNameTable(); // empties the table (frees the blocks of an earlier run)
uint32_t FindWord(const char* text);
uint32_t InternWord(const char* text);
uint16_t AddName(const char* text, uint32_t bucket);
const char* NameOf(uint16_t locator);
uint32_t NameCount(); // names in the whole table

inline uint16_t ExactHalf(uint32_t id) {
    return uint16_t(id >> 16);
}
inline uint16_t CanonicalHalf(uint32_t id) {
    return uint16_t(id & 0xFFFF);
}

// Well-known words, interned at start from fixed texts.
enum WellKnownSlot : int {
    kTrueSlot = 0,  // 0..3 "true"
    kFalseSlot = 4, // 4..7 "false"
    kEndSlot = 8,   // 8..15 "end"
    kToSlot = 16,   // 16..23 "to"
    kMakeObjectSlot = 24,
    kObjectSlot = 25,
    kDefineSlot = 26,
    kEmptyWordSlot = 27,
    kSysSlot = 28,
    kCoreSlot = 29,
    kPrimSlot = 30,
    kDotPrimSlot = 31,
    kCloseParenSlot = 32,
    kOpenParenSlot = 33,
    kBstringTrueSlot = 34,
    kBstringFalseSlot = 35,
    kPlainEndSlot = 36,
};
extern uint32_t WellKnown[kWellKnownCount];
void InternWellKnownWords();

// Text of a word-like Cell, a String, a Boolean or a TextPointer.
const char* WordText(const Cell* cell);

// Fold table, name table and well-known words, in that order.
void InitSymbols();

} // namespace values
