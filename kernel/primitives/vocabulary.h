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

struct PrimitiveSpec {
    const char* name;
    Kind kind;
    int aux;
    FixedHandler fixed;
    VariadicHandler variadic;
};

struct PrimitiveTable {
    const PrimitiveSpec* entries;
    int count;
};

PrimitiveTable ArithmeticPrimitives();
PrimitiveTable ListPrimitives();
PrimitiveTable WordPrimitives();
PrimitiveTable NamePrimitives();
PrimitiveTable MemoryPrimitives();

// Finds a spec by name in every family (tests and tools); null when unknown.
const PrimitiveSpec* FindPrimitive(const char* name);

// Calls the registry's operation for each entry of every family.
using RegisterFixedFn = void (*)(const char* name, int inputs, FixedHandler handler);
using RegisterVariadicFn = void (*)(const char* name, int inputs, VariadicHandler handler);
struct Registrar {
    RegisterFixedFn fixed;
    RegisterFixedFn infix;
    RegisterVariadicFn variadic;
};
void RegisterVocabulary(const Registrar& registrar);

// State shared with the rest of the kernel.

// `hexout`: the link and the callback entry print numbers in hex while set.
extern bool HexOutputRequested;

// The random generator: two states, and the seed taken at boot that
// `rerandom` goes back to.
extern uint32_t RandomState1;
extern uint32_t RandomState2;
extern int32_t RandomBootSeed;
void SeedRandom(int32_t seed); // boot: the seed and both states
uint32_t NextRandomBits();     // one draw: both states advance, 14 bits out

// Resets the state above and the words the families keep; call after the
// values tables are built again.
void ResetVocabulary();

} // namespace primitives
