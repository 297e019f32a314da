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

namespace {

struct ScratchState {
    Cell cells[4];
    bool lock, exact;
    int lastError;
} Saved;

Cell* const kScratch[] = {&ResultCell, &WorkCell1, &WorkCell2, &TmpCell};

} // namespace

void SaveValues() {
    SaveHeapState();
    SaveNameState();
    SaveBindingState();
    for (int i = 0; i < 4; i++)
        Saved.cells[i] = *kScratch[i];
    Saved.lock = LockFlag;
    Saved.exact = ExactFlag;
    Saved.lastError = LastErrorCode;
}

// Every Cell outside the tables (the scratch Cells here, the Process records
// and the Cells of other subsystems) names objects of the restored tables
// only when the caller puts it back too, as it was when the copy was taken.
void RestoreValues() {
    RestoreHeapState();
    RestoreNameState();
    RestoreBindingState();
    for (int i = 0; i < 4; i++)
        *kScratch[i] = Saved.cells[i];
    LockFlag = Saved.lock;
    ExactFlag = Saved.exact;
    LastErrorCode = Saved.lastError;
}

} // namespace values
