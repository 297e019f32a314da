#include "kernel/primitives/vocabulary.h"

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

void RegisterVocabulary(const Registrar& registrar) {
    for (auto family : kFamilies) {
        PrimitiveTable table = family();
        for (int i = 0; i < table.count; i++) {
            const PrimitiveSpec& spec = table.entries[i];
            switch (spec.kind) {
            case Kind::Fixed: registrar.fixed(spec.name, spec.aux, spec.fixed); break;
            case Kind::Infix: registrar.infix(spec.name, spec.aux, spec.fixed); break;
            case Kind::Variadic: registrar.variadic(spec.name, spec.aux, spec.variadic); break;
            }
        }
    }
}

void ResetVocabulary() {
    HexOutputRequested = false;
    SeedRandom(0);
}

} // namespace primitives
