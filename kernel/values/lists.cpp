#include "kernel/values/lists.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/symbols.h"
#include "kernel/values/words.h"

#include <algorithm>
#include <cstring>

namespace values {

namespace {

// Gives `list` room for `extra` more elements at the end of its object (a new
// object when it has none) and returns the index of the first new slot.
// Counts are 16-bit: a list never grows past 32767 elements.
uint32_t GrowList(Cell* list, uint32_t extra) {
    if (!IsListLike(list)) {
        if (extra > uint32_t(kMaxListElements)) RaiseError(erroosp);
        NewObject(list, extra, List);
        return 0;
    }
    uint32_t index = list->payload;
    uint32_t size = ObjectTable[index].size;
    if (size + extra - list->aux > uint32_t(kMaxListElements)) RaiseError(erroosp);
    ResizeObject(index, size + extra);
    return size;
}

} // namespace

void AppendElem(const Cell* value, Cell* list) {
    Cell v = *value; // value may live in storage that moves
    Retain(&v);
    uint32_t slot;
    try {
        slot = GrowList(list, 1);
    } catch (const RaisedError&) {
        Release(&v);
        throw;
    }
    DescriptorOf(list).data[slot] = v; // the new slot is EmptyList
}

// No Cell can see the object change, so a list built by PrependElem may be
// that object: the new element goes into the free slot before the slice. A
// slice with no slot before it moves into a new object with as many free
// slots in front as it has elements, so a chain of such prepends (a
// recursion building its output with `fput`, a loop building a list) copies
// each element a bounded number of times instead of once per element. The
// slots are left out when they would crowd the arena.
void MakeRoomInFront(Cell* list) {
    int n = ListCount(list);
    int size = std::min(2 * (n + 1), kMaxListElements);
    if (uint64_t(size) * kCellBytes * 4 >= SpaceRemaining() || size <= n) size = n + 1;
    if (size > kMaxListElements) RaiseError(erroosp);
    Cell made{0, 0, 0};
    NewObject(&made, uint32_t(size), List); // raises before anything changed
    CopyElements(SliceData(list), SliceData(&made) + (size - n), n);
    made.aux = uint32_t(size - n);
    MoveCell(&made, list);
}

// The fresh slots hold EmptyList, so nothing is released there: a block
// copy, then one count added for each counted element.
void CopyElements(const Cell* from, Cell* to, int n) {
    if (n <= 0) return;
    std::memcpy(to, from, size_t(n) * sizeof(Cell));
    for (int i = 0; i < n; i++)
        if (IsCounted(to[i].type)) Retain(&to[i]);
}

void AppendSlice(const Cell* src, Cell* dst) {
    Cell s = *src;
    int n = ListCount(&s);
    if (n == 0) return;
    Retain(&s);
    uint32_t base;
    try {
        base = GrowList(dst, uint32_t(n));
    } catch (const RaisedError&) {
        Release(&s);
        throw;
    }
    Cell* from = SliceData(&s);
    Cell* to = DescriptorOf(dst).data + base;
    for (int i = 0; i < n; i++)
        CopyCell(&from[i], &to[i]);
    Release(&s);
}

void TakeInto(Cell* src, Cell* dst, int n) {
    int count = ListCount(src);
    if (n > count) n = count;
    if (n <= 0) return;
    uint32_t base = GrowList(dst, uint32_t(n));
    Cell elem{0, 0, 0};
    for (int i = 0; i < n; i++) {
        NextElem(src, &elem);
        MoveCell(&elem, &DescriptorOf(dst).data[base + i]);
    }
}

void InsertAt(const Cell* value, const Cell* src, Cell* dst, int pos) {
    Cell v = *value;
    Cell s = *src;
    Retain(&v);
    Retain(&s);
    int n = ListCount(&s);
    if (pos < 0) pos = 0;
    if (pos > n) pos = n;
    Cell made{0, 0, 0};
    try {
        if (n + 1 > kMaxListElements) RaiseError(erroosp);
        NewObject(&made, uint32_t(n + 1), List);
    } catch (const RaisedError&) {
        Release(&v);
        Release(&s);
        throw;
    }
    Cell* to = DescriptorOf(&made).data;
    Cell* from = SliceData(&s);
    for (int i = 0; i < pos; i++)
        CopyCell(&from[i], &to[i]);
    to[pos] = v; // v's reference moves in
    for (int i = pos; i < n; i++)
        CopyCell(&from[i], &to[i + 1]);
    Release(&s);
    MoveCell(&made, dst);
}

void RemoveElemAt(Cell* list, int index) {
    if (!IsListLike(list)) return;
    uint32_t d = list->payload;
    uint32_t size = ObjectTable[d].size;
    if (index < 0 || uint32_t(index) >= size) return;
    Cell* data = ObjectTable[d].data;
    NoteObjectWrite(d);
    ClearCell(&data[index]);
    std::memmove(&data[index], &data[index + 1], (size - uint32_t(index) - 1) * sizeof(Cell));
    data[size - 1] = Cell{0, 0, 0};
    ResizeObject(d, size - 1);
    NormalizeList(list);
}

int IndexOf(const Cell* value, Cell* list) {
    Cell elem{0, 0, 0};
    int position = 0;
    int found = 0;
    while (IsListLike(list)) {
        position++;
        NextElem(list, &elem);
        if (Equal(value, &elem)) {
            found = position;
            break;
        }
    }
    ClearCell(&elem);
    return found;
}

bool IsEmptyText(const Cell* value) {
    return (value->type == Word || value->type == String) && WordText(value)[0] == 0;
}

} // namespace values
