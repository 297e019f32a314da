// The 12-byte Cell, its type codes, and the reference-counted copying rules.
#pragma once

#include "kernel/values/constants.h"

#include <cstdint>

namespace values {

// Type codes are visible to Logo code (`type`) and are fixed.
enum CellType : uint32_t {
    EmptyList = 0,
    List = 1,   // counted; aux = slice start, payload = descriptor index
    Number = 2, // aux = low word, payload = high word of a double
    Boolean = 3,
    QuotedWord = 4, // payload = symbol id
    ColonWord = 5,
    Word = 6,
    String = 7,    // counted; payload = descriptor of a text object
    ColonList = 8, // counted; like List
    Nothing = 9,
    NamespaceRef = 10, // aux = procedure key, payload = variable key
    Primitive = 11,    // aux = signed input count, payload = handler index
    SpecialForm = 12,  // payload = Engine state
    NativeFunction = 13,
    VariadicPrimitive = 14,
    OleMethod = 15,
    RawWord = 16,
    ProcFrame = 18,
    CatchFrame = 19,
    CleanupFrame = 20,
    TextPointer = 22, // payload = slot in the text pointer side table
    Vacant = 23,
};

struct Cell {
    uint32_t type;
    uint32_t aux;
    uint32_t payload;
};
static_assert(sizeof(Cell) == 12, "a Cell is three 32-bit words on every target");

// The scratch Cells shared by the Engine and every primitive.
extern Cell ResultCell;
extern Cell WorkCell1;
extern Cell WorkCell2;
extern Cell TmpCell;

inline bool IsCounted(uint32_t type) {
    return type == List || type == String || type == ColonList;
}

// Reference counting of the descriptor a counted Cell names.
void Retain(const Cell* cell);
void Release(const Cell* cell);

void MakeCell(uint32_t type, uint32_t aux, uint32_t payload, Cell* cell);
void MakeNumber(double value, Cell* cell);
void MakeBoolean(bool value, Cell* cell);
void CopyCell(const Cell* src, Cell* dst);
void MoveCell(Cell* src, Cell* dst);
void ClearCell(Cell* cell);
void NormalizeList(Cell* cell);

double NumberOf(const Cell* cell); // the double of a Number Cell
bool Identical(const Cell* a, const Cell* b);

// TextPointer Cells: the pointer lives in a small side table of rotating
// slots; the Cell's payload is the slot. Such a Cell is used at once.
void MakeTextPointer(const char* text, Cell* cell);
const char* TextPointerOf(const Cell* cell);

} // namespace values
