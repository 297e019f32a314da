#include "kernel/values/words.h"

#include "kernel/values/bindings.h"
#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/symbols.h"
#include "kernel/values/textforms.h"

#include <cstring>
#include <string>

namespace values {

bool ExactFlag;

namespace {

bool IsTextType(uint32_t type) {
    return type == Word || type == QuotedWord || type == ColonWord || type == String ||
           type == Boolean || type == TextPointer;
}

[[noreturn]] void NotLiked(const Cell* value) {
    CopyCell(value, &ResultCell);
    RaiseError(errdnl);
}

// True when `text` is too long for a Word; it looks no further than that,
// since long texts are often very long.
bool TooLongForWord(const char* text) {
    return std::memchr(text, 0, kMaxWordBytes + 1) == nullptr;
}

// The Word of `text` if some spelling of it is interned, adding this exact
// spelling when only another capitalisation exists; 0 when none exists.
uint32_t KnownWordId(const char* text) {
    if (TooLongForWord(text)) return 0;
    uint32_t r = FindWord(text);
    if (r < 256) return 0;
    // Here only another capitalisation is known. The new spelling's number goes above the low 16
    // bits: were AddName to return 5 for r = 833, it would be passed 833 % 256 = 65 and the id
    // would be 5 * 65536 + 833 = 328513.
    if (r < 65536) return uint32_t(AddName(text, r % 256)) * 65536 + r;
    return r;
}

} // namespace

// The text points into form->buffer or at the value's own bytes, so it must not outlive the form
// or a move of the object.
void FormText(const Cell* value, TextForm* form) {
    switch (value->type) {
    case Number:
        FormatNumber(NumberOf(value), form->buffer);
        form->text = form->buffer;
        return;
    case QuotedWord:
    case ColonWord:
        form->buffer[0] = value->type == QuotedWord ? '"' : ':';
        std::strcpy(form->buffer + 1, WordText(value));
        form->text = form->buffer;
        return;
    case Word:
    case String:
    case Boolean:
    case TextPointer: form->text = WordText(value); return;
    default: form->text = "";
    }
}

void NewTextObject(Cell* cell, uint32_t n) {
    // The division rounds down and the extra cell leaves room for the NUL: n = kCellBytes gives
    // two cells.
    NewObject(cell, n / kCellBytes + 1, String);
}

void NewString(const char* text, size_t length, Cell* cell) {
    std::string moved;
    if (InArena(text)) text = moved.assign(text, length).c_str();
    NewTextObject(cell, uint32_t(length));
    char* to = StringData(cell);
    std::memcpy(to, text, length);
    to[length] = 0;
}

namespace {

// The length of the String appended to last, under the WriteEpoch after
// that append: a text built up piece by piece is not measured again at each
// piece. Only an append writes into a String where WriteEpoch does not move
// (every other write may write anywhere and moves it); a freed descriptor
// is forgotten (ForgetAppendedLength), since it may name another String.
struct AppendedLength {
    uint64_t epoch;
    size_t bytes;
} Appended;

} // namespace

uint32_t AppendedDescriptor;

void AppendText(Cell* string, const char* tail, size_t added) {
    bool known = AppendedDescriptor == string->payload && Appended.epoch == WriteEpoch;
    size_t length = known ? Appended.bytes : std::strlen(StringData(string));
    uint32_t size = uint32_t((length + added) / kCellBytes + 1);
    ResizeObject(string->payload, size); // may move the text
    NoteObjectWrite(string->payload);    // its length may be kept (CharCountOf)
    char* text = StringData(string);
    std::memcpy(text + length, tail, added);
    // The terminator, and zeros after it as in a new String (raw memory
    // writes may have left other bytes there).
    std::memset(text + length + added, 0, size_t(size) * kCellBytes - (length + added));
    AppendedDescriptor = string->payload;
    Appended = AppendedLength{WriteEpoch, length + added};
}

// Up to kMaxWordBytes the text is interned, and a type that is not a word type, such as String,
// gives a plain Word. Longer text becomes a String whatever type was asked for.
void MakeText(uint32_t type, const char* text, Cell* cell) {
    size_t length = std::strlen(text);
    if (length <= kMaxWordBytes) {
        bool wordLike = type == Word || type == QuotedWord || type == ColonWord;
        MakeCell(wordLike ? type : uint32_t(Word), 0, InternWord(text), cell);
        return;
    }
    NewString(text, length, cell);
}

// A new String holding `text` whatever its length.
static void MakeString(const char* text, Cell* cell) {
    NewString(text, std::strlen(text), cell);
}

// Characters count from 0, and an i past the end gives an empty String. The bytes reach ch before
// anything allocates, so out may be the same cell as value.
void CharAt(const Cell* value, int i, Cell* out) {
    const char* p = WordText(value);
    for (int k = 0; k < i && *p; k++)
        p = CharStep(p);
    char ch[3] = {0, 0, 0};
    if (*p) std::memcpy(ch, p, size_t(CharStep(p) - p));
    MakeString(ch, out);
}

void ToText(Cell* cell) {
    if (cell->type < Number || cell->type > ColonWord) return;
    TextForm form;
    FormText(cell, &form);
    MakeString(form.text, cell);
}

void RequireText(Cell* cell) {
    ToText(cell);
    if ((cell->type != Word && cell->type != String) || WordText(cell)[0] == 0) NotLiked(cell);
}

// A false result can still have changed the cell: a Boolean, QuotedWord or ColonWord is a String
// by then.
bool AsWord(Cell* cell) {
    switch (cell->type) {
    case Word: return true;
    case Boolean:
    case QuotedWord:
    case ColonWord: ToText(cell); break;
    case Number:
    case String: break;
    default: return false;
    }
    TextForm form;
    FormText(cell, &form);
    uint32_t id = KnownWordId(form.text);
    if (id == 0) return false;
    MakeCell(Word, 0, id, cell);
    return true;
}

void ToWord(Cell* cell) {
    switch (cell->type) {
    case Word: return;
    case Number: {
        TextForm form;
        FormText(cell, &form);
        MakeCell(Word, 0, InternWord(form.text), cell);
        return;
    }
    case Boolean:
    case QuotedWord:
    // The prefix becomes part of the text: a QuotedWord abc turns into the Word "abc, quote mark
    // included. A name of kMaxWordBytes bytes is then one too long and raises the error.
    case ColonWord: ToText(cell); break;
    case String: break;
    default: NotLiked(cell);
    }
    const char* text = WordText(cell);
    if (TooLongForWord(text)) NotLiked(cell);
    MakeCell(Word, 0, InternWord(text), cell);
}

void ToKnownWord(const Cell* value) {
    if (value->type == String || value->type == TextPointer) {
        const char* text = WordText(value);
        if (!TooLongForWord(text)) {
            uint32_t r = FindWord(text);
            // Only the exact spelling counts; unlike KnownWordId, this adds nothing for another
            // capitalisation and hands back a copy of the value.
            if (r >= 65536) {
                MakeCell(Word, 0, r, &ResultCell);
                return;
            }
        }
    }
    CopyCell(value, &ResultCell);
}

void AsNamespace(Cell* cell) {
    if (AsWord(cell)) {
        LookupBinding(cell, &TmpCell, kKeyNamespaceNames);
        if (TmpCell.type == NamespaceRef) return;
    }
    ClearCell(&TmpCell);
}

const char* TextOf(const Cell* value) {
    if (value->type == Word || value->type == String) return WordText(value);
    // Converting a copy keeps the caller's value intact; the returned text then belongs to TmpCell
    // and ends with its next change.
    CopyCell(value, &TmpCell);
    ToText(&TmpCell);
    return IsTextType(TmpCell.type) ? WordText(&TmpCell) : "";
}

const char* ToTextPointer(Cell* cell) {
    RequireText(cell);
    const char* text = WordText(cell);
    // The object stays readable until the next collection.
    MakeCell(RawWord, 0, uint32_t(reinterpret_cast<uintptr_t>(text)), cell);
    return text;
}

} // namespace values
