// Lists: slices of shared element arrays, walked by moving the slice start.
#pragma once

#include "kernel/values/cell.h"

namespace values {

void NextElem(Cell* list, Cell* out);
int ListCount(const Cell* list);
void AppendElem(const Cell* value, Cell* list);
void AppendSlice(const Cell* src, Cell* dst);
void TakeInto(Cell* src, Cell* dst, int n);
void InsertAt(const Cell* value, const Cell* src, Cell* dst, int pos);
void RemoveElemAt(Cell* list, int index);
int IndexOf(const Cell* value, Cell* list);
bool IsEmpty(const Cell* value);

} // namespace values
