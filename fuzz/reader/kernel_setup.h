// The kernel for each input. A full start costs milliseconds under the
// sanitizers, so it is done at the first input, after an input that raised an
// error (which may leave cells on the value stack), every few hundred inputs,
// and whenever a table that only grows (names, namespaces) is filling up.
// In between, the scratch cells are emptied and the reader starts afresh.
#pragma once

#include "kernel/reader/loader.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsetup {

inline values::Process MainProcess;
inline bool NeedsStart = true;
inline int InputsSinceStart;

inline bool TablesFilling() {
    return values::NameCount() > 30000 || values::FreeDescriptorCount() < 40000 ||
           values::FreeBindingCount() < 15000;
}

inline void FreshKernel(bool twoByte, bool utf8 = false) {
    if (NeedsStart || ++InputsSinceStart >= 256 || TablesFilling()) {
        values::InitValues();
        values::InitProcess(&MainProcess, 0, 0);
        values::SetCurrentProcess(&MainProcess);
        NeedsStart = false;
        InputsSinceStart = 0;
    } else {
        values::Cell* cells[] = {&values::ResultCell, &values::WorkCell1, &values::WorkCell2,
                                 &values::TmpCell, &reader::DefinedNames};
        for (values::Cell* cell : cells)
            values::ClearCell(cell);
    }
    reader::InitReader();
    values::DbcsMode = twoByte;
    values::Utf8Mode = utf8;
}

// Runs body; an error raised in it makes the next input start afresh.
template <class Body> void Guarded(Body&& body) {
    if (values::CatchRaise(body) != 0) NeedsStart = true;
}

} // namespace fuzzsetup
