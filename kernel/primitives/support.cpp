#include "kernel/primitives/support.h"

#include <cstring>

namespace primitives {

using namespace values;

void MakeStringValue(std::string_view text, Cell* out) {
    std::string copy(text); // the text may lie in storage that moves
    Cell made{0, 0, 0};
    NewTextObject(&made, uint32_t(copy.size()));
    std::memcpy(StringData(&made), copy.c_str(), copy.size() + 1);
    MoveCell(&made, out);
}

void OutputWordText(std::string_view text) {
    std::string copy(text);
    if (copy.size() <= kMaxWordBytes && std::strlen(copy.c_str()) == copy.size()) {
        uint32_t id = FindWord(copy.c_str());
        if (id >= 65536) { // this exact spelling is interned
            MakeCell(Word, 0, id, &ResultCell);
            return;
        }
    }
    MakeStringValue(copy, &ResultCell);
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
