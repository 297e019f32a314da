#include "kernel/values/cell.h"

#include "kernel/values/heap.h"

#include <cassert>
#include <cstring>

namespace values {

Cell ResultCell;
Cell WorkCell1;
Cell WorkCell2;
Cell TmpCell;

namespace {
const char* TextPointers[kTextPointerSlots];
uint32_t NextTextPointer;
} // namespace

// Counts are 16 bits. A count that would reach 65535 is pinned there: the
// object then lives for the rest of the run rather than being freed while
// still referenced.
void Retain(const Cell* cell) {
    if (!IsCounted(cell->type)) return;
    ObjectDescriptor& d = DescriptorOf(cell);
    if (d.refs != kPinnedRefs) d.refs = int16_t(uint16_t(d.refs) + 1);
}

void Release(const Cell* cell) {
    if (!IsCounted(cell->type)) return;
    ObjectDescriptor& d = DescriptorOf(cell);
    if (d.refs != kPinnedRefs) d.refs = int16_t(uint16_t(d.refs) - 1);
}

void MakeCell(uint32_t type, uint32_t aux, uint32_t payload, Cell* cell) {
    assert(!IsCounted(type) && "counted Cells are made by NewObject");
    Release(cell);
    *cell = Cell{type, aux, payload};
}

void MakeNumber(double value, Cell* cell) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Release(cell);
    *cell = Cell{Number, uint32_t(bits), uint32_t(bits >> 32)};
}

void MakeBoolean(bool value, Cell* cell) {
    MakeCell(Boolean, 0, value ? 1 : 0, cell);
}

double NumberOf(const Cell* cell) {
    uint64_t bits = (uint64_t(cell->payload) << 32) | cell->aux;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CopyCell(const Cell* src, Cell* dst) {
    Cell copy = *src; // src may be dst
    Release(dst);
    *dst = copy;
    Retain(dst);
}

void MoveCell(Cell* src, Cell* dst) {
    Cell moved = *src;
    *src = Cell{0, 0, 0};
    Release(dst);
    *dst = moved;
}

void ClearCell(Cell* cell) {
    Release(cell);
    *cell = Cell{0, 0, 0};
}

void NormalizeList(Cell* cell) {
    if (cell->type != List) return;
    uint32_t index = cell->payload;
    if (ObjectTable[index].size != 0) return;
    ClearCell(cell);
    // An object without storage is never met by the collector: free it now.
    if (ObjectTable[index].refs == 0) FreeDescriptor(index);
}

bool Identical(const Cell* a, const Cell* b) {
    return a->type == b->type && a->aux == b->aux && a->payload == b->payload;
}

void MakeTextPointer(const char* text, Cell* cell) {
    uint32_t slot = NextTextPointer;
    NextTextPointer = (NextTextPointer + 1) % kTextPointerSlots;
    TextPointers[slot] = text;
    MakeCell(TextPointer, 0, slot, cell);
}

const char* TextPointerOf(const Cell* cell) {
    const char* text = TextPointers[cell->payload % kTextPointerSlots];
    return text ? text : "";
}

} // namespace values
