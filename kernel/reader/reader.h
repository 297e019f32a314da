// The reader: Logo text into list structure. Reading is eager and flat, never
// fails, and keeps one global state (not re-entrant: a read runs to its end
// before another starts). Items go to TmpCell, the list being built to
// ResultCell; outer lists wait on the value stack while a nested one is read.
#pragma once

#include "kernel/values/cell.h"

#include <cstddef>
#include <cstdint>

namespace reader {

// The token buffer, terminator included: a longer token keeps its first
// kTokenBytes - 1 bytes and the rest of it is skipped.
constexpr int kTokenBytes = 1024;
// A text that is not a number as written is tried again with "," read as "."
// when it has at most this many bytes.
constexpr int kCommaRuleBytes = 30;
// Bytes after the "$" or "0x" prefix that a hex number uses.
constexpr int kHexDigitsUsed = 20;

struct ReaderState {
    const char* read; // next byte to read
    const char* end;  // reading stops here or at a NUL byte
    char token[kTokenBytes];
    int tokenLength;
    int bracketDepth; // +1 per "[" read, -1 per "]" read; reset by the loader
    bool unclosedBar; // a bar opened in a token was not closed; reset by the loader
};
extern ReaderState Reader;

// Character classes, visible to Logo code through `chartype`.
enum CharClassCode : int {
    kBlankClass = 0,
    kBarClass = 1,
    kCommentClass = 2,
    kOpenBracketClass = 3,
    kCloseBracketClass = 4,
    kOpenParenClass = 5,
    kCloseParenClass = 6,
    kColonClass = 7,
    kQuoteClass = 8,
    kLineEndClass = 9,
    kTabClass = 10,
    kOtherClass = 11,
};

// Class of the character at p (a two-byte character when DbcsMode is on and
// p holds a lead byte).
int CharClass(const char* p);

// The whole text as one decimal number (with the comma rule and, in two-byte
// mode, full-width digits); false when it is not one.
bool ParseNumber(const char* text, double* value);
// "$", "0x" or "0X" and hex digits, read as a signed 32-bit integer.
bool ReadHexNumber(const char* text, double* value);

// Entry points. Each reads from a private copy unless said otherwise.
void ParseString(const char* text);               // whole text → ResultCell
void ReadRange(const char* start, size_t length); // byte range → ResultCell
void ReadOneItem(const char* text);               // first item → TmpCell
void ParseOneToken(const char* text);             // whole text as one token → TmpCell
void ReadBareWord();                              // one Word at the read pointer → TmpCell

// Steps, also used by the loader with the pointers set by it.
void SetReadRange(const char* start, const char* end);
void ReadItem();                    // next item → TmpCell; EmptyList at the end or at "]"
void ReadListBody();                // items up to "]" or the end → ResultCell (a List)
void ParseToken(const char* token); // one token's value → TmpCell

// Resets the reader, the printer and the loader, and installs the number and
// list forms of this subsystem into the values subsystem's text-form hooks.
// Call after values::InitValues.
void InitReader();

} // namespace reader
