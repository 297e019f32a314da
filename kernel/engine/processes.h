// Processes: the slot table, the ring, the scheduling point and the process
// primitives. Every Process runs on the one interpreter thread; the Engine
// moves to the next runnable Process of the ring after each instruction.
#pragma once

#include "kernel/engine/engine.h"
#include "kernel/engine/hooks.h"
#include "kernel/values/process.h"

#include <cstdint>

namespace engine {

constexpr uint16_t kSlotFree = 0;
constexpr uint16_t kSlotInUse = 255;

// Forgets every launched Process (the tables they referred to were rebuilt)
// and frees every slot but the main Process's, which is made awake now.
void ResetProcesses(values::Process* main);

// A new Process record in the first free slot with the next serial, its
// value stack made and awake now; errcsnp when all slots are taken. The
// caller links it into the ring.
values::Process* NewProcess();
// Ends CurrentProcess: drops its bindings, frees its slot and record, and
// makes its predecessor in the ring current.
void EndProcess();
int FreeSlotCount();

// The kernel's clock (milliseconds, kept by the timing thread).
inline uint32_t Now() {
    return Hooks.tick->load(std::memory_order_relaxed);
}

// The main Process alone and awake, at tick `now`.
inline bool RunsAloneAwake(const values::Process* current, uint32_t now) {
    return current->next == current && current->serial == 0 && !current->paused &&
           int32_t(now - uint32_t(current->wakeTime)) >= 0;
}

// True when a scheduling point now would let CurrentProcess go straight on
// without switching or waiting: it runs alone and awake, or nothing may
// switch (lock, freeze). It then stays true until a primitive that is not
// pure runs.
inline bool GoesStraightOn() {
    using namespace values;
    return LockFlag || FreezeFlag || RunsAloneAwake(CurrentProcess, Now());
}

// The scheduling point when it lets CurrentProcess go straight on (its wake
// time refreshed); false, having done nothing, when SchedulingPoint must
// run the round. The main Process alone and awake is the case of nearly
// every instruction, so the loop tests it inline.
inline bool PassSchedulingPoint() {
    using namespace values;
    if (LockFlag || FreezeFlag) return true;
    Process* current = CurrentProcess;
    uint32_t now = Now();
    if (!RunsAloneAwake(current, now)) return false;
    current->wakeTime = int32_t(now);
    return true;
}

// The forms and the steps of a launched Process's life.
void InstallProcessSteps();
// The process primitives and the forms waituntil, lock and unlock.
void RegisterProcessPrimitives();
// set, get, #, getnargs, getarglist, expected-to-output?, setspecialsym,
// plugin? and casingaddr, registered beside them (lookups.cpp).
void RegisterLookupPrimitives();

// Frame handlers: the bottom catch frame of a launched Process restores
// nothing; lock and unlock put the saved LockFlag back.
void RestoreNothing();
void RestoreLockFlag();

} // namespace engine
