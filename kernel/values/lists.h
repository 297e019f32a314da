// Lists: slices of shared element arrays, walked by moving the slice start.
#pragma once

#include "kernel/values/cell.h"

namespace values {

inline bool IsListLike(const Cell* cell) {
    return cell->type == List || cell->type == ColonList;
}

// Moves the first element of `list` into `out` and drops it from the slice;
// an empty or non-list `list` clears both. Inline: the Engine reads every
// token with it.
inline void NextElem(Cell* list, Cell* out) {
    if (!IsListLike(list) || list->aux >= DescriptorOf(list).size) {
        ClearCell(list);
        ClearCell(out);
        return;
    }
    Cell elem = DescriptorOf(list).data[list->aux];
    Retain(&elem);
    list->aux++;
    if (list->aux >= DescriptorOf(list).size) ClearCell(list);
    Release(out);
    *out = elem;
}

inline int ListCount(const Cell* list) {
    if (!IsListLike(list)) return 0;
    uint32_t size = DescriptorOf(list).size;
    return list->aux < size ? int(size - list->aux) : 0;
}
void AppendElem(const Cell* value, Cell* list);
// Gives `list`, a List whose object no other Cell holds, a free slot
// before its first element (see lists.cpp).
void MakeRoomInFront(Cell* list);
// Puts `thing` (not in the arena) before the elements of `list`, a List
// whose object no other Cell holds; `list` is then the longer list.
inline void PrependElem(const Cell* thing, Cell* list) {
    if (list->aux == 0) MakeRoomInFront(list);
    list->aux--;
    NoteObjectWrite(list->payload);
    CopyCell(thing, DescriptorOf(list).data + list->aux);
}
// Copies n elements into the fresh slots of a new object, counting them.
void CopyElements(const Cell* from, Cell* to, int n);
void AppendSlice(const Cell* src, Cell* dst);
void TakeInto(Cell* src, Cell* dst, int n);
void InsertAt(const Cell* value, const Cell* src, Cell* dst, int pos);
void RemoveElemAt(Cell* list, int index);
int IndexOf(const Cell* value, Cell* list);
bool IsEmptyText(const Cell* value); // a Word or String with empty text
// Lists are told apart here: `empty?` of a list is what recursions over
// lists test at every call.
inline bool IsEmpty(const Cell* value) {
    if (value->type == List) return ListCount(value) == 0;
    return value->type == EmptyList || IsEmptyText(value);
}

} // namespace values
