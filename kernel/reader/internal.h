// Helpers shared by the reader and the loader; not part of the public API.
#pragma once

#include "kernel/reader/reader.h"
#include "kernel/values/symbols.h"

#include "kernel/values/constants.h"
#include "kernel/values/errors.h"
#include "kernel/values/heap.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace reader {

// Class of a character already known to be `width` bytes long.
int CharClassOf(const char* p, int width);

// Reading stops at the end pointer or at a NUL byte.
inline bool AtEnd(const char* p) {
    return p >= Reader.end || *p == 0;
}

// Bytes in the character at p: a two-byte character or a UTF-8 sequence
// counts whole only when it lies inside the range being read.
inline int CharWidth(const char* p) {
    if (uint8_t(*p) < 0x80) return 1;
    return values::CharWidthWithin(p, size_t(Reader.end - p));
}

inline int ClassAt(const char* p) {
    return CharClassOf(p, CharWidth(p));
}

// ReadItem that also tells the end mark (the end of the text or a "]") from
// an item: false at the end mark, with TmpCell EmptyList.
bool ReadNextItem();

// Items read but not yet in a list. They hold their references until the
// list is made; if an error unwinds the read, they are released here.
struct PendingItems {
    std::vector<values::Cell> cells;
    ~PendingItems() {
        for (values::Cell& cell : cells)
            values::Release(&cell);
    }
    void Take(values::Cell* cell) {
        cells.push_back(*cell);
        *cell = values::Cell{values::EmptyList, 0, 0};
    }
    // out ← a List of the items from `from` on, which leave the pending set.
    void MakeList(size_t from, values::Cell* out) {
        size_t n = cells.size() - from;
        if (n > size_t(values::kMaxListElements)) values::RaiseError(values::erroosp);
        values::NewObject(out, uint32_t(n), values::List);
        if (n > 0) std::memcpy(values::SliceData(out), &cells[from], n * sizeof(values::Cell));
        cells.resize(from);
    }
};

// Keeps the reader's pointers across a nested read and puts them back.
struct SavedRange {
    const char* read = Reader.read;
    const char* end = Reader.end;
    ~SavedRange() {
        Reader.read = read;
        Reader.end = end;
    }
};

} // namespace reader
