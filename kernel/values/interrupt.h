// Stopping long primitives. The Engine tests its Process's stop request
// before each expression; a primitive that may run for a long time (printing
// a huge list, building a long text, a long wait) tells NoteWork of the work
// it does as it goes, and every kInterruptCheckUnits units the request is
// looked at and, when it is up, the stop error is raised.
#pragma once

#include <cstdint>

namespace values {

// The status value of a stop request (the Engine's kStopRequest, raised by
// `pstop#` or by an interrupt from the console).
constexpr int16_t kStopRequestStatus = 2;
// Work units between two looks at the request: a few microseconds of work.
constexpr uint64_t kInterruptCheckUnits = 1024;

// Every work unit long primitives have told of since the kernel started, so
// that a caller (a fuzz target) can bound them.
extern uint64_t WorkUnits;
extern uint64_t NextInterruptCheck;
// A bound on WorkUnits for a harness that must end every input (a fuzz
// target): once it is reached, the check raises the stop request and the
// stop error itself, whatever the lock. Without a bound it is UINT64_MAX.
extern uint64_t WorkLimit;

// Looks at the current Process's stop request now; raises errstop when it is
// up and no lock holds it off.
void CheckInterrupt();

inline void NoteWork(uint64_t units) {
    WorkUnits += units;
    if (WorkUnits >= NextInterruptCheck) CheckInterrupt();
}

// Raises the stop request on `status` from another thread (the timing
// thread), unless a stop is already on its way. The Engine's thread reads
// the field as it is; an aligned 16-bit store is whole on every target, and
// the Engine looks again before its next expression.
void RaiseStopRequestFromOutside(int16_t* status);

// A request that comes after a line's last expression is never raised as
// the stop error, so the line ends with the request in its status and a
// message text from some earlier error. RaiseError notes each stop error
// raised; TakeUnraisedStop tells (once) whether a request from outside has
// come since the last one, so that the line's end reports "Stopped.".
void NoteStopRaised();
bool TakeUnraisedStop();

} // namespace values
