// Feeds arbitrary bytes to the old project reader and the new project writer:
// every input must end in a translation or a TranslateError.
#include "translator/translate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        corvane::TranslateProject(std::span<const uint8_t>(data, size), {}, {});
    } catch (const corvane::TranslateError&) {
    }
    return 0;
}
