/*
 * Defines the shared scratch Cells and the few Cell operations that are not inline: normalizing
 * empty lists, comparing, and parking raw text pointers.
 */
#include "kernel/values/cell.h"

#include "kernel/values/heap.h"

namespace values {

Cell ResultCell;
Cell WorkCell1;
Cell WorkCell2;
Cell TmpCell;

namespace {
const char* TextPointers[kTextPointerSlots];
uint32_t NextTextPointer;
} // namespace

void NormalizeList(Cell* cell) {
    if (cell->type != List) return;
    // Kept because ClearCell zeroes the payload.
    uint32_t index = cell->payload;
    if (ObjectTable[index].size != 0) return;
    ClearCell(cell);
    // An object without storage is never met by the collector: free it now.
    if (ObjectTable[index].refs == 0) FreeDescriptor(index);
}

// Compares words, not contents: equal lists in different objects are not identical.
bool Identical(const Cell* a, const Cell* b) {
    return a->type == b->type && a->aux == b->aux && a->payload == b->payload;
}

void MakeTextPointer(const char* text, Cell* cell) {
    uint32_t slot = NextTextPointer;
    // Slots rotate, so a Cell's text is replaced after kTextPointerSlots further calls.
    NextTextPointer = (NextTextPointer + 1) % kTextPointerSlots;
    TextPointers[slot] = text;
    MakeCell(TextPointer, 0, slot, cell);
}

const char* TextPointerOf(const Cell* cell) {
    const char* text = TextPointers[cell->payload % kTextPointerSlots];
    return text ? text : "";
}

} // namespace values
