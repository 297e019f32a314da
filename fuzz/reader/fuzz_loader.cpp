// Loads arbitrary program text with both loaders. The first byte picks the
// modes: two-byte characters, a stand-alone definition namespace, strict load.
#include "fuzz/reader/kernel_setup.h"

#include "kernel/reader/loader.h"
#include "kernel/reader/printer.h"
#include "kernel/values/bindings.h"
#include "kernel/values/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t modes = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzsetup::FreshKernel(modes & 1, modes & 0x40);
    if (modes & 2)
        reader::DefinitionNamespace = values::AllocNamespaceId() | values::kStandAloneFlag;
    fuzzsetup::Guarded([&] {
        if (modes & 4)
            reader::DefineAll(text.c_str(), values::AllocNamespaceId());
        else
            reader::LoadProcedures(text.c_str());
    });
    // Whatever was bound prints without fault.
    fuzzsetup::Guarded([&] {
        reader::BeginMessage(2);
        reader::PrintElement(&values::ResultCell);
        reader::PrintElement(&reader::DefinedNames);
        reader::EndMessage(2);
    });
    return 0;
}
