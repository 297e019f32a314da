// The 12-byte Cell, its type codes, and the reference-counted copying rules.
#pragma once

#include "kernel/values/constants.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// An entry of the object table: where a counted Cell's object lives. It sits
// here, beside the Cell, because counting a Cell reads it on every copy.
struct ObjectDescriptor {
    Cell* data;   // first element in the arena; null when size is 0
    int16_t kind; // List (1) or String (7) as made; Vacant (23) when free
    int16_t refs;
    uint32_t size; // 12-byte elements
};

extern ObjectDescriptor ObjectTable[kObjectTableSize];

inline ObjectDescriptor& DescriptorOf(const Cell* cell) {
    return ObjectTable[cell->payload];
}

// The Engine keeps an analysed form of the lists it runs (engine/code.h) and
// trusts an entry of it while WriteEpoch is what it was when the entry was
// last compared with its element. WriteEpoch moves wherever the elements of
// such a list may have changed: a write into an object the Engine marked in
// AnalysedObjects, the object freed (its descriptor may hold another list
// next), a definition changed, and around every primitive that is not pure
// or native call (which may write anywhere in memory).
extern uint64_t WriteEpoch;
extern bool AnalysedObjects[kObjectTableSize];

inline void NoteObjectWrite(uint32_t descriptor) {
    if (AnalysedObjects[descriptor]) WriteEpoch++;
}

// Moves WriteEpoch before and after code that may write anywhere, also when
// it ends by an error.
struct WritesAnywhere {
    WritesAnywhere() { WriteEpoch++; }
    ~WritesAnywhere() { WriteEpoch++; }
    WritesAnywhere(const WritesAnywhere&) = delete;
    WritesAnywhere& operator=(const WritesAnywhere&) = delete;
};

// The scratch Cells shared by the Engine and every primitive.
extern Cell ResultCell;
extern Cell WorkCell1;
extern Cell WorkCell2;
extern Cell TmpCell;

// One bit test instead of three comparisons: it runs on every copy.
inline bool IsCounted(uint32_t type) {
    constexpr uint32_t kCountedTypes = (1u << List) | (1u << String) | (1u << ColonList);
    // The bit first: most Cells counted are not, and their test is then one
    // bit test (the shift takes the type's low five bits, as x86's does).
    return ((kCountedTypes >> (type & 31)) & 1u) != 0 && type < 32;
}

// Reference counting of the descriptor a counted Cell names. These and the
// copying rules below run for nearly every token the Engine reads, so they
// are inline.
//
// Counts are 16 bits. A count that would reach 65535 is pinned there: the
// object then lives for the rest of the run rather than being freed while
// still referenced.
inline void Retain(const Cell* cell) {
    if (!IsCounted(cell->type)) return;
    ObjectDescriptor& d = DescriptorOf(cell);
    if (d.refs != kPinnedRefs) d.refs = int16_t(uint16_t(d.refs) + 1);
}

inline void Release(const Cell* cell) {
    if (!IsCounted(cell->type)) return;
    ObjectDescriptor& d = DescriptorOf(cell);
    if (d.refs != kPinnedRefs) d.refs = int16_t(uint16_t(d.refs) - 1);
}

// Copies the three words of a Cell as its type, then aux and payload in one
// eight-byte move, with no counting. MakeNumber stores a number that way and
// NumberOf reads aux and payload: a number copied so just after it was made,
// or read just after it was copied so, is served straight from the matching
// store. A plain copy (eight bytes, then four) straddles the two and waits
// for them to reach the cache.
inline void CopyWordsSplit(const Cell* from, Cell* to) {
    uint32_t type = from->type;
    uint64_t rest;
    std::memcpy(&rest, reinterpret_cast<const char*>(from) + offsetof(Cell, aux), sizeof rest);
    to->type = type;
    std::memcpy(reinterpret_cast<char*>(to) + offsetof(Cell, aux), &rest, sizeof rest);
}

// Stores a Cell made of its three words as CopyWordsSplit stores one.
inline void StoreWordsSplit(uint32_t type, uint32_t aux, uint32_t payload, Cell* to) {
    uint64_t rest = uint64_t(payload) << 32 | aux;
    to->type = type;
    std::memcpy(reinterpret_cast<char*>(to) + offsetof(Cell, aux), &rest, sizeof rest);
}

inline void MakeCell(uint32_t type, uint32_t aux, uint32_t payload, Cell* cell) {
    assert(!IsCounted(type) && "counted Cells are made by NewObject");
    Release(cell);
    *cell = Cell{type, aux, payload};
}

inline void MakeNumber(double value, Cell* cell) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Release(cell);
    *cell = Cell{Number, uint32_t(bits), uint32_t(bits >> 32)};
}

inline void MakeBoolean(bool value, Cell* cell) {
    MakeCell(Boolean, 0, value ? 1 : 0, cell);
}

// Copies and moves go by CopyWordsSplit too, so that a Cell read soon
// after it was written is read as it was written.
inline void CopyCell(const Cell* src, Cell* dst) {
    Cell copy;
    CopyWordsSplit(src, &copy); // src may be dst
    Retain(&copy);
    Release(dst);
    CopyWordsSplit(&copy, dst);
}

inline void MoveCell(Cell* src, Cell* dst) {
    Cell moved;
    CopyWordsSplit(src, &moved);
    *src = Cell{0, 0, 0};
    Release(dst);
    CopyWordsSplit(&moved, dst);
}

inline void ClearCell(Cell* cell) {
    Release(cell);
    *cell = Cell{0, 0, 0};
}

void NormalizeList(Cell* cell);

// The double of a Number Cell.
inline double NumberOf(const Cell* cell) {
    uint64_t bits = (uint64_t(cell->payload) << 32) | cell->aux;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool Identical(const Cell* a, const Cell* b);

// TextPointer Cells: the pointer lives in a small side table of rotating
// slots; the Cell's payload is the slot. Such a Cell is used at once.
void MakeTextPointer(const char* text, Cell* cell);
const char* TextPointerOf(const Cell* cell);

} // namespace values
