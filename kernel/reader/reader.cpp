#include "kernel/reader/reader.h"

#include "kernel/reader/internal.h"
#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/values/constants.h"
#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/symbols.h"
#include "kernel/values/textforms.h"
#include "kernel/values/words.h"

#include <cstring>
#include <string>
#include <vector>

namespace reader {

using values::Cell;
using values::TmpCell;

ReaderState Reader;

namespace {

const char kNoText[] = "";

// Set once a character did not fit the token buffer: the rest of the token
// is skipped, so a cut token never has a hole in it.
bool TokenCut;

void EmptyToken() {
    Reader.tokenLength = 0;
    Reader.token[0] = 0;
    TokenCut = false;
}

void KeepChar(const char* p, int width) {
    if (TokenCut || Reader.tokenLength + width > kTokenBytes - 1) {
        TokenCut = true;
        return;
    }
    std::memcpy(Reader.token + Reader.tokenLength, p, size_t(width));
    Reader.tokenLength += width;
    Reader.token[Reader.tokenLength] = 0;
}

bool IsBlank(int charClass) {
    return charClass == kBlankClass || charClass == kLineEndClass || charClass == kTabClass;
}

bool IsWordChar(int charClass) {
    return charClass == kColonClass || charClass == kQuoteClass || charClass == kOtherClass;
}

// A comment runs to the end of its line: the next CR, LF or NUL byte. Text
// with LF line ends (every file written on Linux) keeps the lines after it.
void SkipComment() {
    const char* p = Reader.read;
    while (p < Reader.end && *p != 0 && *p != '\r' && *p != '\n')
        p++;
    Reader.read = p;
}

// Collects the characters of a word, bars included: a|b c|d is one token.
void ReadWordChars() {
    for (;;) {
        const char* p = Reader.read;
        if (AtEnd(p)) return;
        int width = CharWidth(p);
        int charClass = CharClassOf(p, width);
        if (IsWordChar(charClass)) {
            KeepChar(p, width);
            Reader.read = p + width;
            continue;
        }
        if (charClass != kBarClass) return;
        p += width;
        while (!AtEnd(p) && ClassAt(p) != kBarClass) {
            width = CharWidth(p);
            KeepChar(p, width);
            p += width;
        }
        if (AtEnd(p))
            Reader.unclosedBar = true;
        else
            p += CharWidth(p);
        Reader.read = p;
    }
}

// What one step of reading met.
enum class Step { Item, Open, OpenColon, End };

int TokenCharWidth(const char* token) {
    return int(values::CharStep(token) - token);
}

// The token is exactly one character of the given class.
bool IsSingle(const char* token, int charClass) {
    int width = TokenCharWidth(token);
    return token[width] == 0 && CharClassOf(token, width) == charClass;
}

void MakeWellKnownWord(int slot) {
    values::MakeCell(values::Word, 0, values::WellKnown[slot], &TmpCell);
}

Step OpenList(Step kind) {
    Reader.bracketDepth++;
    return kind;
}

// A colon alone before "[" opens a ColonList; otherwise a ColonWord.
Step ReadColon(const char* token, int width) {
    const char* p = Reader.read;
    if (token[width] == 0 && !AtEnd(p) && ClassAt(p) == kOpenBracketClass) {
        Reader.read = p + CharWidth(p);
        return OpenList(Step::OpenColon);
    }
    values::MakeText(values::ColonWord, token + width, &TmpCell);
    return Step::Item;
}

Step ParseTokenStep(const char* token) {
    if (*token == 0) {
        MakeWellKnownWord(values::kEmptyWordSlot);
        return Step::Item;
    }
    double number;
    if (ParseNumber(token, &number) || ReadHexNumber(token, &number)) {
        values::MakeNumber(number, &TmpCell);
        return Step::Item;
    }
    if (IsSingle(token, kOpenBracketClass)) return OpenList(Step::Open);
    if (IsSingle(token, kCloseBracketClass)) {
        Reader.bracketDepth--;
        values::ClearCell(&TmpCell);
        return Step::End;
    }
    if (IsSingle(token, kOpenParenClass)) {
        MakeWellKnownWord(values::kOpenParenSlot);
        return Step::Item;
    }
    if (IsSingle(token, kCloseParenClass)) {
        MakeWellKnownWord(values::kCloseParenSlot);
        return Step::Item;
    }
    int width = TokenCharWidth(token);
    int first = CharClassOf(token, width);
    if (first == kColonClass) return ReadColon(token, width);
    if (first == kQuoteClass) {
        values::MakeText(values::QuotedWord, token + width, &TmpCell);
        return Step::Item;
    }
    values::MakeText(values::Word, token, &TmpCell);
    return Step::Item;
}

Step ReadStep() {
    EmptyToken();
    for (;;) {
        const char* p = Reader.read;
        if (AtEnd(p)) {
            values::ClearCell(&TmpCell);
            return Step::End;
        }
        int width = CharWidth(p);
        int charClass = CharClassOf(p, width);
        if (IsBlank(charClass)) {
            Reader.read = p + width;
        } else if (charClass == kCommentClass) {
            SkipComment();
        } else if (charClass == kBarClass) {
            // A token that starts with a bar is a word, never a number.
            ReadWordChars();
            values::MakeText(values::Word, Reader.token, &TmpCell);
            return Step::Item;
        } else if (IsWordChar(charClass)) {
            ReadWordChars();
            return ParseTokenStep(Reader.token);
        } else {
            KeepChar(p, width);
            Reader.read = p + width;
            return ParseTokenStep(Reader.token);
        }
    }
}

struct OpenLevel {
    size_t from; // first pending item of this list
    bool colon;
};

// Reads items up to the "]" or the end that closes this body, nested lists
// included, into out (always a List). Nesting is kept in a table, not on the
// machine stack, so deep brackets cannot exhaust it.
void ReadBody(Cell* out) {
    PendingItems items;
    std::vector<OpenLevel> levels;
    for (;;) {
        Step step = ReadStep();
        if (step == Step::Item) {
            items.Take(&TmpCell);
            continue;
        }
        if (step != Step::End) {
            // The same bound as for lists saved on the value stack.
            if (levels.size() >= size_t(values::kValueStackLimit))
                values::RaiseError(values::erroosp);
            levels.push_back(OpenLevel{items.cells.size(), step == Step::OpenColon});
            continue;
        }
        if (levels.empty()) {
            items.MakeList(0, out);
            return;
        }
        OpenLevel level = levels.back();
        levels.pop_back();
        Cell list{values::EmptyList, 0, 0};
        // An empty nested list is the EmptyList element; a ColonList stays one.
        if (level.colon || items.cells.size() > level.from) items.MakeList(level.from, &list);
        if (level.colon) list.type = values::ColonList;
        items.Take(&list);
    }
}

// Reads the list opened by `step` into TmpCell.
void ReadOpenedList(Step step) {
    Cell list{values::EmptyList, 0, 0};
    ReadBody(&list);
    if (step == Step::OpenColon) list.type = values::ColonList;
    values::MoveCell(&list, &TmpCell);
}

} // namespace

void SetReadRange(const char* start, const char* end) {
    Reader.read = start;
    Reader.end = end;
}

bool ReadNextItem() {
    Step step = ReadStep();
    if (step == Step::End) return false;
    if (step != Step::Item) ReadOpenedList(step);
    return true;
}

void ReadItem() {
    ReadNextItem();
}

void ReadListBody() {
    Cell list{values::EmptyList, 0, 0};
    ReadBody(&list);
    values::MoveCell(&list, &values::ResultCell);
}

void ParseToken(const char* token) {
    Step step = ParseTokenStep(token);
    if (step == Step::Open || step == Step::OpenColon) ReadOpenedList(step);
}

void ParseString(const char* text) {
    std::string copy(text); // the caller's text may move while lists are made
    SavedRange saved;
    SetReadRange(copy.c_str(), copy.c_str() + copy.size());
    if (copy.empty()) {
        values::ClearCell(&values::ResultCell);
        return;
    }
    ReadListBody();
    values::NormalizeList(&values::ResultCell);
}

void ReadRange(const char* start, size_t length) {
    SavedRange saved;
    if (length == 0) {
        values::ClearCell(&values::ResultCell);
        return;
    }
    // Text inside the heap arena moves when lists are made: read a copy then.
    std::string copy;
    if (values::InArena(start)) {
        copy.assign(start, length);
        start = copy.c_str();
    }
    SetReadRange(start, start + length);
    ReadListBody();
    values::NormalizeList(&values::ResultCell);
}

void ReadOneItem(const char* text) {
    std::string copy(text);
    SavedRange saved;
    SetReadRange(copy.c_str(), copy.c_str() + copy.size());
    ReadItem();
}

void ParseOneToken(const char* text) {
    std::string copy(text);
    SavedRange saved;
    // Nothing follows the token: a "[" or ":[" token reads an empty list.
    SetReadRange(copy.c_str() + copy.size(), copy.c_str() + copy.size());
    ParseToken(copy.c_str());
}

void ReadBareWord() {
    EmptyToken();
    for (;;) {
        const char* p = Reader.read;
        if (AtEnd(p)) break;
        int width = CharWidth(p);
        int charClass = CharClassOf(p, width);
        if (IsBlank(charClass)) {
            Reader.read = p + width;
        } else if (charClass == kCommentClass) {
            SkipComment();
        } else if (charClass == kBarClass || IsWordChar(charClass)) {
            ReadWordChars();
            values::MakeText(values::Word, Reader.token, &TmpCell);
            return;
        } else {
            break; // a bracket or a parenthesis: no word here, and it stays unread
        }
    }
    values::ClearCell(&TmpCell);
}

void InitReader() {
    Reader.read = kNoText;
    Reader.end = kNoText;
    EmptyToken();
    Reader.bracketDepth = 0;
    Reader.unclosedBar = false;
    ResetPrinter();
    ResetLoader();
    values::InstallTextForms(values::TextForms{FormatNumber, ParseNumber, ParseString});
}

} // namespace reader
