/*
 * Keeps StackBase, the raw pointer that the inline pushes and pops index, in step with the stack
 * object of CurrentProcess. Setting up, releasing, switching to or growing the current record each
 * reloads it or sets it to null. A record needs InitProcess before its first push, and
 * ReleaseProcess before it is set up again.
 */
#include "kernel/values/process.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"

#include <cstring>

namespace values {

Process* CurrentProcess;
Cell* StackBase;
bool LockFlag;

void InitProcess(Process* process, int16_t slot, uint32_t serial) {
    // Zero-filling overwrites old Cells without releasing them, so the record must own no
    // references at this point.
    std::memset(static_cast<void*>(process), 0, sizeof *process);
    process->next = process;
    process->slot = slot;
    process->serial = serial;
    MakeCell(Number, uint32_t(kKeySys), uint32_t(kKeySys), &process->context);
    MakeCell(Number, uint32_t(kKeySys), uint32_t(kKeySys), &process->askerContext);
    NewObject(&process->valueStackCell, kValueStackInitial, List);
    if (process == CurrentProcess) ReloadStackBase();
}

void ReleaseProcess(Process* process) {
    Cell* cells[] = {&process->context,    &process->askerContext, &process->instructions,
                     &process->calling,    &process->running,      &process->startupMessage,
                     &process->primCaller, &process->primRunning};
    for (Cell* cell : cells)
        ClearCell(cell);
    // Slots in use hold counted references of their own.
    if (process->valueStackCell.type == List) {
        Cell* stack = DescriptorOf(&process->valueStackCell).data;
        for (int i = 0; i < process->top; i++)
            ClearCell(&stack[i]);
    }
    process->top = 0;
    ClearCell(&process->valueStackCell);
    if (process == CurrentProcess) StackBase = nullptr;
}

void SetCurrentProcess(Process* process) {
    CurrentProcess = process;
    ReloadStackBase();
}

void ReloadStackBase() {
    if (CurrentProcess && CurrentProcess->valueStackCell.type == List)
        StackBase = DescriptorOf(&CurrentProcess->valueStackCell).data;
    else
        StackBase = nullptr;
}

int StackCapacity() {
    return int(DescriptorOf(&CurrentProcess->valueStackCell).size);
}

// The limit is tested before the room, so a stack past it raises even when slots are still free.
// Each call adds one fixed step, and without the reload StackBase would go on pointing at the
// storage from before the resize.
void GrowStack() {
    int top = CurrentProcess->top;
    if (top > kValueStackLimit) RaiseError(erroosp);
    int capacity = StackCapacity();
    if (top + kStackBurst > capacity) {
        ResizeObject(CurrentProcess->valueStackCell.payload,
                     uint32_t(capacity + kValueStackGrowth));
        ReloadStackBase();
    }
}

} // namespace values
