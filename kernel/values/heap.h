// The object table and the heap arena: bump allocation, and a sliding
// compaction that also frees every object whose count is zero.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"

#include <cstdint>

namespace values {

// Sets up both areas empty: remaining 2,300,000 bytes, 49999 free descriptors.
void InitHeap();

// A copy of both areas as they stand, and putting it back (values.h).
void SaveHeapState();
void RestoreHeapState();

void NewObject(Cell* cell, uint32_t n, uint32_t kind);
void ResizeObject(uint32_t descriptor, uint32_t n);
uint32_t AllocDescriptor();
void FreeDescriptor(uint32_t index); // back to the free pool (its storage is gone)
uint32_t* AllocBlock(uint32_t n);
void Compact();
void Collect();
void MakeRoom(uint32_t bytes);

uint32_t SpaceRemaining();      // `space`
uint32_t FreeDescriptorCount(); // second number of `freespace`
void FreeSpaceList(Cell* out);  // [remaining, free descriptors, free binding records]

// First element of a List or ColonList slice (its start applied).
inline Cell* SliceData(const Cell* cell) {
    return DescriptorOf(cell).data + cell->aux;
}
// Text of a String object.
inline char* StringData(const Cell* cell) {
    return reinterpret_cast<char*>(DescriptorOf(cell).data);
}

// An object whose storage native code holds the address of (a text passed to
// a native call) is pinned for the length of the call: compaction leaves it
// where it is, with a hole before it. Pins nest; each is undone once.
void PinObject(uint32_t index);
void UnpinObject(uint32_t index);

// True when `p` points into the heap arena (its storage moves on compaction).
bool InArena(const void* p);

} // namespace values
