// Typed pops: how primitives take their inputs from the value stack, last
// input first. Each raises the input error of its kind with the offending
// value in its scratch Cell: code 9 in ResultCell, 10 in WorkCell1, 8 and 11
// in WorkCell2.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/process.h"

#include <cstdint>

namespace values {

void PopText(Cell* cell);
const char* PopTextPointer();
void PopWord(Cell* cell);
void PopKnownWord(Cell* cell);
void PopNamespace(Cell* cell);
void PopNonEmpty(Cell* cell);
void PopList(Cell* cell);
void PopListOnly(Cell* cell);
// The number in ResultCell when it is a word that reads as one; raises
// otherwise. PopNumber's path for anything but a Number Cell.
double NumberFromText();

// Arithmetic pops a Number Cell almost always: that path is inline.
inline double PopNumber() {
    PopValue(&ResultCell);
    if (ResultCell.type == Number) return NumberOf(&ResultCell);
    return NumberFromText();
}
double PopAngle();
int32_t PopIntRange(int32_t lo, int32_t hi);
int32_t PopInteger();
// The integer PopInteger gives for a number (any double, NaN included).
int32_t IntegerOf(double value);
intptr_t PopAddress(); // pointer-width: addresses, handles, machine words
int PopBool();
// What PopBool reads `cell` as (1 or 0), or -1 where it raises errtf; a
// Boolean or Word is left as it is.
int TruthOf(Cell* cell);
void PopBodyAndControl();

} // namespace values
