#include "kernel/primitives/vocabulary.h"

#include "kernel/engine/boot.h"
#include "kernel/engine/registry.h"

#include <cstring>

namespace primitives {

namespace {

PrimitiveTable (*const kFamilies[])() = {ArithmeticPrimitives, ListPrimitives, WordPrimitives,
                                         NamePrimitives, MemoryPrimitives};

} // namespace

const PrimitiveSpec* FindPrimitive(const char* name) {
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
            const PrimitiveSpec& entry = table.entries[i];
            switch (entry.kind) {
            case Kind::Fixed: engine::RegisterPrimitive(entry.name, entry.aux, entry.fixed); break;
            case Kind::Infix: engine::RegisterInfix(entry.name, entry.aux, entry.fixed); break;
            case Kind::Variadic:
                engine::RegisterVariadic(entry.name, entry.aux, entry.variadic);
                break;
            }
        }
    }
}

} // namespace primitives
