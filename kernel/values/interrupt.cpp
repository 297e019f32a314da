#include "kernel/values/interrupt.h"

#include "kernel/values/errors.h"
#include "kernel/values/process.h"

#include <atomic>

namespace values {

uint64_t WorkUnits;
uint64_t NextInterruptCheck = kInterruptCheckUnits;

void CheckInterrupt() {
    NextInterruptCheck = WorkUnits + kInterruptCheckUnits;
    Process* p = CurrentProcess;
    if (p && !LockFlag && p->status == kStopRequestStatus) RaiseError(errstop);
}

void RaiseStopRequestFromOutside(int16_t* status) {
    std::atomic_ref<int16_t>(*status).store(kStopRequestStatus, std::memory_order_relaxed);
}

} // namespace values
