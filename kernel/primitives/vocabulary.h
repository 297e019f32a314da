// The Logo vocabulary that works on values only: arithmetic and logic, words
// and lists, names and objects, raw memory. Each family lists its names in a
// table; RegisterVocabulary hands every entry to the primitive registry.
#pragma once

#include <cstdint>

namespace primitives {

using FixedHandler = void (*)();
using VariadicHandler = void (*)(int count); // -1: the default count

enum class Kind : uint8_t {
    Fixed,    // aux: the input count
    Infix,    // aux: the precedence (negative)
    Variadic, // aux: the default input count
};

struct PrimitiveEntry {
    const char* name;
    Kind kind;
    int aux;
    FixedHandler fixed;
    VariadicHandler variadic;
};

struct PrimitiveTable {
    const PrimitiveEntry* entries;
    int count;
};

PrimitiveTable ArithmeticPrimitives();
PrimitiveTable ListPrimitives();
PrimitiveTable WordPrimitives();
PrimitiveTable NamePrimitives();
PrimitiveTable MemoryPrimitives();

// Finds an entry by name in every family (tests and tools); null when unknown.
const PrimitiveEntry* FindPrimitive(const char* name);

// Registers every entry of every family with the Engine's registry, and
// resets the state below. Call once the Engine's own names are registered.
void RegisterVocabulary();

// State shared with the rest of the kernel.

// `hexout`: the link and the callback entry print numbers in hex while set.
extern bool HexOutputRequested;

// The random generator: two states, and the seed they started from, which
// `rerandom` goes back to. Boot takes the seed from the calendar time;
// SeedRandom starts both states from it.
extern uint32_t RandomState1;
extern uint32_t RandomState2;
extern int32_t RandomBootSeed;
void SeedRandom(int32_t seed);
uint32_t NextRandomBits(); // one draw: both states advance, 14 bits out

} // namespace primitives
