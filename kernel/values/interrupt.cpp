/*
 * Turns a stop request into the stop error during long work, and remembers one from another thread
 * until it is raised or taken.
 */
#include "kernel/values/interrupt.h"

#include "kernel/values/errors.h"
#include "kernel/values/process.h"

#include <atomic>

namespace values {

uint64_t WorkUnits;
uint64_t NextInterruptCheck = kInterruptCheckUnits;
uint64_t WorkLimit = UINT64_MAX;

void CheckInterrupt() {
    // Moved on first, since RaiseError leaves by throwing: the next look is still 1024 units away.
    NextInterruptCheck = WorkUnits + kInterruptCheckUnits;
    Process* p = CurrentProcess;
    if (WorkUnits >= WorkLimit && p) {
        p->status = kStopRequestStatus;
        RaiseError(errstop);
    }
    // Under the lock the request stays in status for a later check.
    if (p && !LockFlag && p->status == kStopRequestStatus) RaiseError(errstop);
}

namespace {
std::atomic<bool> UnraisedStop{false};
}

void RaiseStopRequestFromOutside(int16_t* status) {
    std::atomic_ref<int16_t> shared(*status);
    if (shared.load(std::memory_order_relaxed) == kStopRequestStatus) return;
    UnraisedStop.store(true, std::memory_order_relaxed);
    shared.store(kStopRequestStatus, std::memory_order_relaxed);
}

void NoteStopRaised() {
    UnraisedStop.store(false, std::memory_order_relaxed);
}

bool TakeUnraisedStop() {
    // Reads and clears in one step, so a request landing in between is not lost.
    return UnraisedStop.exchange(false, std::memory_order_relaxed);
}

} // namespace values
