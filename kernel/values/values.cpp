/*
 * Clears the shared globals, builds a fresh heap, then empties the scratch cells before symbols
 * and bindings are set up.
 */
#include "kernel/values/values.h"

namespace values {

void InitValues() {
    CurrentProcess = nullptr;
    StackBase = nullptr;
    LockFlag = false;
    ExactFlag = false;
    LastErrorCode = 0;
    InitHeap();
    Cell* scratch[] = {&ResultCell, &WorkCell1, &WorkCell2, &TmpCell};
    for (Cell* cell : scratch)
        *cell = Cell{0, 0, 0}; // their objects are gone
    InitSymbols();
    InitBindings();
}

} // namespace values
