#include "kernel/primitives/support.h"

#include <cstring>

namespace primitives {

using namespace values;

namespace {

// Byte by byte, as TextLength begins.
bool HasNul(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++)
        if (text[i] == 0) return true;
    return false;
}

} // namespace

void MakeStringValue(std::string_view text, Cell* out) {
    Cell made{0, 0, 0}; // `out` stays as it was if there is no room
    NewString(text.data(), text.size(), &made);
    MoveCell(&made, out);
}

void OutputShortWord(const char* text, size_t length) {
    char copy[kMaxWordBytes + 1]; // the source may move when a String is made
    std::memcpy(copy, text, length);
    copy[length] = 0;
    uint32_t id = HasNul(copy, length) ? 0 : FindExactWord(copy);
    if (id != 0) return MakeCell(Word, 0, id, &ResultCell);
    MakeStringValue({copy, length}, &ResultCell);
}

void OutputWordText(std::string_view text) {
    if (text.size() <= kMaxWordBytes) return OutputShortWord(text.data(), text.size());
    MakeStringValue(text, &ResultCell);
}

void OutputWordPart(const Cell* source, size_t offset, size_t length) {
    if (length <= kMaxWordBytes) return OutputShortWord(WordText(source) + offset, length);
    if (source->type != String) return OutputWordText({WordText(source) + offset, length});
    Held made;
    NewTextObject(&made.cell, uint32_t(length));
    // Taken only now: making the new String may have moved the source.
    char* to = StringData(&made.cell);
    std::memcpy(to, StringData(source) + offset, length);
    to[length] = 0;
    MoveCell(&made.cell, &ResultCell);
}

void RequireAddress(intptr_t address) {
    if (uintptr_t(address) < 65536) {
        MakeNumber(double(address), &ResultCell);
        RaiseError(errdnl);
    }
}

void RaiseWith(int code, const Cell* value) {
    Cell* shown = &ResultCell;
    if (code == errdnlr1 || code == errtfi) shown = &WorkCell1;
    if (code == errdnlr2 || code == errtf) shown = &WorkCell2;
    CopyCell(value, shown);
    RaiseError(code);
}

} // namespace primitives
