// Characters (bytes, two-byte characters or UTF-8 sequences), case folding,
// and the name table in which every word is interned.
//
// A symbol id is (exact locator << 16) | canonical locator. A locator is
// (index << 8) | bucket, index being the 1-based position in the bucket.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"

#include <cstddef>
#include <cstdint>

namespace values {

// Characters.
extern uint32_t FoldTable[256]; // the locale's lower case of each byte (`casingaddr`)
extern bool DbcsMode;           // `speakDBCS`: two-byte characters exist
extern bool Utf8Mode;           // a character is one well-formed UTF-8 sequence

// The character modes as `charmode` and `setcharmode` number them. The
// two-byte mode wins while DbcsMode is set; clearing it brings back the UTF-8
// mode if that is on, so `speakDBCS "false` returns to the locale's mode.
enum CharMode : int { kSingleByteMode = 0, kTwoByteMode = 1, kUtf8Mode = 2 };
int CurrentCharMode();
void SetCharMode(int mode);
bool InUtf8Mode(); // UTF-8 mode on and the two-byte mode off

void InitFoldTable();
bool IsLeadByte(uint8_t byte);
const char* WideCharStep(const char* p);
// Bytes of the character at p when no more than `available` bytes may be
// looked at (1 when a character would reach past them).
int CharWidthWithin(const char* p, size_t available);
int CharCount(const char* text);
// CharCount of the text of a Word or a String. A String's length in bytes
// is kept while WriteEpoch stands still (the object is marked analysed, so
// that a write into it moves the epoch), so that a long text is not walked
// again at each `item` or `count` in the single-byte mode.
int CharCountOf(const Cell* text);
// True when the n bytes at text are all below 0x80: each is one character
// in every mode.
bool IsAscii(const char* text, size_t n);
void CopyChars(char* dst, const char* src, int n);
const char* FindChar(const char* text, char c);
// FoldChar beyond ASCII (below).
uint32_t FoldWideChar(const char* p);
// The code point of the character at p in UTF-8 mode (utf8.h).
uint32_t CodePointAt(const char* p);
// The lower case of a code point (C library wide-character mapping).
uint32_t LowerCodePoint(uint32_t code);
bool EqualFolded(const char* a, const char* b);
bool PrefixEqualFolded(const char* a, const char* b, int n);
bool FoldedGreater(const char* a, const char* b);

// An ASCII byte is one character in every mode; the other modes step out
// of line, so the single-byte walk over ASCII text stays one compare.
inline const char* CharStep(const char* p) {
    if (uint8_t(*p) < 0x80) return p + 1;
    return WideCharStep(p);
}

// The folded code of the character at p: the fold table for one byte, the
// two-byte code in two-byte mode, the lower-case code point in UTF-8 mode.
inline uint32_t FoldChar(const char* p) {
    if (uint8_t(*p) < 0x80 || !(DbcsMode || Utf8Mode)) return FoldTable[uint8_t(*p)];
    return FoldWideChar(p);
}

// Names.
void InitNameTable(); // empties the table (frees the blocks of an earlier run)
// A copy of how far each bucket is filled, the well-known words and the
// character modes, and putting it back: names added since are forgotten.
void SaveNameState();
void RestoreNameState();
uint32_t FindWord(const char* text);
// FindWord's id when this exact spelling is interned, else 0.
uint32_t FindExactWord(const char* text);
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

// Text of a word-like Cell, a String, a Boolean or a TextPointer. A String's
// text is read inline: the word primitives ask for it at every step.
const char* NamedText(const Cell* cell); // any type but String
inline const char* WordText(const Cell* cell) {
    if (cell->type == String) return reinterpret_cast<const char*>(DescriptorOf(cell).data);
    return NamedText(cell);
}

// Fold table, name table and well-known words, in that order.
void InitSymbols();

} // namespace values
