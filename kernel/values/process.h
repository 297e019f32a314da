// The Process record and the value stack. The Engine owns processes and
// their scheduling; this header holds the record so that the value stack,
// the lookups and the raise path can read the fields they need.
#pragma once

#include "kernel/values/cell.h"
#include "kernel/values/constants.h"

#include <cstdint>

namespace values {

struct Process {
    Process* next;                       // ring of processes; a lone one points to itself
    char errorText[kErrorTextBytes];     // last error, with the names current at the error
    char coreErrorText[kErrorTextBytes]; // last error, with the names saved by `.prim`
    int16_t top;                         // first free slot of the value stack
    int16_t frame;                       // slot just above the innermost frame marker
    int16_t status;                      // 0, the last caught error code, or a request
    int16_t slot;                        // process slot 0..39, also its local binding key
    uint32_t argWord;
    uint32_t serial; // 0 for the main Process
    int32_t wakeTime;
    uint32_t paused;
    Cell context;      // type 2: aux = procedure key, payload = variable key
    Cell askerContext; // same shape
    Cell valueStackCell;
    Cell instructions;
    Cell calling;
    Cell running;
    Cell startupMessage;
    Cell primCaller;
    Cell primRunning;
};

extern Process* CurrentProcess;
// Data of the current Process's stack object. Reloaded at every switch, after
// the stack grows, and after every compaction, since storage moves.
extern Cell* StackBase;
// Set while `lock`, `askl` or `.prim` run: no process switch, and the
// descriptor reserve may be used.
extern bool LockFlag;

// Makes `process` a fresh record: zero-filled, a value stack of 100 Cells,
// both contexts on `sys`, the ring holding only itself.
void InitProcess(Process* process, int16_t slot, uint32_t serial);
// Releases every Cell the record holds (the stack object included).
void ReleaseProcess(Process* process);
void SetCurrentProcess(Process* process);
void ReloadStackBase();
int StackCapacity(); // element Cells in the current value stack

// Pushes and pops run several times per token: inline.
inline void PushValue(const Cell* cell) {
    Cell* slot = &StackBase[CurrentProcess->top];
    CopyWordsSplit(cell, slot);
    CurrentProcess->top++;
    Retain(slot);
}

inline void PopValue(Cell* cell) {
    Release(cell);
    CurrentProcess->top--;
    Cell* slot = &StackBase[CurrentProcess->top];
    CopyWordsSplit(slot, cell);
    slot->type = 0; // the reference moved out; aux and payload stay as they were
}

// Grows the stack or raises; EnsureStack's slow path.
void GrowStack();

// Makes room for kStackBurst more pushes.
inline void EnsureStack() {
    int top = CurrentProcess->top;
    if (top > kValueStackLimit ||
        top + kStackBurst > int(DescriptorOf(&CurrentProcess->valueStackCell).size))
        GrowStack();
}

} // namespace values
