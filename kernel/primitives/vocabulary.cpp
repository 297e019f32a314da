#include "kernel/primitives/vocabulary.h"

#include "kernel/engine/boot.h"
#include "kernel/engine/registry.h"

#include <cstring>

namespace primitives {

namespace {

// Functions rather than tables, so a table is fetched at each use. Order counts: FindPrimitive
// returns the first match.
PrimitiveTable (*const kFamilies[])() = {ArithmeticPrimitives, ListPrimitives, WordPrimitives,
                                         NamePrimitives, MemoryPrimitives};

// Primitives that only pop their inputs and make a value: the Engine may
// evaluate calls of them ahead of its ordinary steps. Anything that reads or
// changes other state (variables, files, the random seed, lists in place)
// stays off this list.
constexpr const char* kPureNames[] = {
    "sum",    "product",  "difference", "diff",    "quotient", "remainder", "minus",
    "abs",    "int",      "round",      "1+",      "less?",    "greater?",  "equal?",
    "not",    "and",      "or",         "number?", "word?",    "list?",     "first",
    "last",   "butfirst", "butlast",    "fput",    "lput",     "item",      "count",
    "empty?", "member?",  "sentence",   "list",    "word",     "char",      "ascii",
};

// Primitives that are not pure but write into objects only through
// NoteObjectWrite, if at all: variables, locals, `setitem` and `setnth`, and
// the infix operators of stand-alone namespaces that have no pure alias.
constexpr const char* kNotedWriteNames[] = {"make",    "name",   "local", "thing",
                                            "setitem", "setnth", "+",     "*"};

struct FastName {
    const char* name;
    engine::FastOp op;
};
constexpr FastName kFastNames[] = {
    {"sum", engine::kFastSum},           {"difference", engine::kFastDifference},
    {"product", engine::kFastProduct},   {"less?", engine::kFastLess},
    {"greater?", engine::kFastGreater},  {"equal?", engine::kFastEqual},
    {"make", engine::kFastMake},         {"first", engine::kFastFirst},
    {"butfirst", engine::kFastButFirst}, {"empty?", engine::kFastEmpty},
    {"quotient", engine::kFastQuotient}, {"remainder", engine::kFastRemainder},
    {"int", engine::kFastInt},           {"+", engine::kFastSum},
    {"*", engine::kFastProduct},
};

struct UpdateName {
    const char* name;
    engine::UpdateOp op;
};
constexpr UpdateName kUpdateNames[] = {
    {"word", engine::kUpdateWord},
    {"fput", engine::kUpdateFput},
    {"lput", engine::kUpdateLput},
};

// Calls `mark` with the handlers of each named primitive that exists.
template <typename Mark> void MarkNamed(const char* name, Mark mark) {
    if (const PrimitiveEntry* found = FindPrimitive(name)) mark(found->fixed, found->variadic);
}

void MarkPurePrimitives() {
    for (const char* name : kPureNames)
        MarkNamed(name, engine::MarkPure);
    for (const char* name : kNotedWriteNames)
        MarkNamed(name, engine::MarkNotesWrites);
    for (const FastName& fast : kFastNames)
        MarkNamed(fast.name,
                  [&](auto fixed, auto variadic) { engine::MarkFastOp(fixed, variadic, fast.op); });
    for (const UpdateName& update : kUpdateNames)
        MarkNamed(update.name, [&](auto fixed, auto variadic) {
            engine::MarkUpdateOp(fixed, variadic, update.op);
        });
}

} // namespace

// The match is exact, case included. The result points into the family's own entries, not into the
// local table, so it stays usable after the return.
const PrimitiveEntry* FindPrimitive(const char* name) {
    for (auto family : kFamilies) {
        PrimitiveTable table = family();
        for (int i = 0; i < table.count; i++)
            if (std::strcmp(table.entries[i].name, name) == 0) return &table.entries[i];
    }
    return nullptr;
}

void RegisterVocabulary() {
    HexOutputRequested = false;
    SeedRandom(engine::BootSeed);
    for (auto family : kFamilies) {
        PrimitiveTable table = family();
        for (int i = 0; i < table.count; i++) {
            const PrimitiveEntry& entry = table.entries[i];
            // There is no default: a new Kind needs its own case, or its entries go unregistered.
            switch (entry.kind) {
            case Kind::Fixed: engine::RegisterPrimitive(entry.name, entry.aux, entry.fixed); break;
            case Kind::Infix: engine::RegisterInfix(entry.name, entry.aux, entry.fixed); break;
            case Kind::Variadic:
                engine::RegisterVariadic(entry.name, entry.aux, entry.variadic);
                break;
            }
        }
    }
    MarkPurePrimitives();
}

} // namespace primitives
