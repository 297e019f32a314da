// Small helpers shared by the primitive families: outputs, held Cells and
// word results.
#pragma once

#include "kernel/values/values.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace primitives {

inline void OutputNumber(double value) {
    values::MakeNumber(value, &values::ResultCell);
}
inline void OutputTruth(bool value) {
    values::MakeBoolean(value, &values::ResultCell);
}
inline void OutputNothing() {
    values::MakeCell(values::Nothing, 0, 0, &values::ResultCell);
}

// A counted Cell owned by a handler for the length of its work: released
// when the handler returns or an error unwinds through it. It lives outside
// the heap arena, so compaction never moves it.
struct Held {
    values::Cell cell{0, 0, 0};
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { values::ClearCell(&cell); }
};

// Pops the top value into a held Cell.
inline void PopHeld(Held& held) {
    values::PopValue(&held.cell);
}

// Pops the top input when it is a Number Cell: its value into `value`, the
// Cell into `number` for an error to show. ResultCell is left alone, and the
// value is read from the stack itself: reading it back from a Cell just
// written (to ResultCell or a copy) stalls the processor. False, with
// nothing popped, for any other input.
inline bool PopNumberCell(values::Cell* number, double* value) {
    values::Cell* slot = &values::StackBase[values::CurrentProcess->top - 1];
    if (slot->type != values::Number) return false;
    *value = values::NumberOf(slot);
    *number = *slot;
    slot->type = 0; // as PopValue leaves a slot
    values::CurrentProcess->top--;
    return true;
}

// strlen, with the first bytes looked at one by one: most word texts are
// short and were often just written, and a wide load across bytes still
// being stored waits for the stores.
inline size_t TextLength(const char* text) {
    constexpr size_t kShort = 8;
    for (size_t i = 0; i < kShort; i++)
        if (text[i] == 0) return i;
    return kShort + std::strlen(text + kShort);
}

// A word value of `text`: the interned Word when that exact spelling is
// known, else a new String. Goes to ResultCell.
void OutputWordText(std::string_view text);

// The same for a text of at most kMaxWordBytes bytes (it need not end in a
// NUL).
void OutputShortWord(const char* text, size_t length);

// The same for `length` bytes of the text of `source` from byte `offset`.
// The source is a Word or a String held by the caller; a long part is
// copied once, straight into the new String.
void OutputWordPart(const values::Cell* source, size_t offset, size_t length);

// A new String of `text` (never interned) in `out`.
void MakeStringValue(std::string_view text, values::Cell* out);

// The number of inputs a variadic handler takes.
inline int InputsOf(int count) {
    return count < 0 ? 2 : count;
}

// Raw addresses are trusted, except the lowest 64 KiB, which no platform
// maps: a 0 from a failed allocation, or a small number passed by mistake,
// is refused as input instead of crashing the kernel.
void RequireAddress(intptr_t address);

// Raises `code` with `value` where its message shows it.
[[noreturn]] void RaiseWith(int code, const values::Cell* value);

} // namespace primitives
