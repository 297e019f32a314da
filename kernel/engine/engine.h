// The Engine: one state machine that runs Logo instruction lists for every
// Process. All pending work is kept as Continuation Cells on the current
// Process's value stack, never on the machine stack, so no Logo program can
// deepen the C++ stack; a nested entry from native code adds one level.
#pragma once

#include "kernel/engine/states.h"
#include "kernel/values/cell.h"
#include "kernel/values/process.h"

#include <cstdint>

namespace engine {

// Bits of a procedure header's payload and of a primitive binding's aux word,
// copied into `argWord` when a call begins.
constexpr uint32_t kTraceFlag = 0x4000;
constexpr uint32_t kBreakFlag = 0x8000;
constexpr uint32_t kCountMask = 0xFF;

// Requests kept in a Process's `status` beside error codes.
constexpr int16_t kStopRequest = 2;
constexpr int16_t kContinueRequest = 26;

// Engine globals (CurrentProcess, StackBase and LockFlag live with the
// Process record in the values subsystem).
extern values::Process* MainProcess;
extern int EngineDepth; // -1 while no entry is active
extern uint32_t FreezeFlag;
extern int32_t ProcessDelay;
extern uint32_t SystemTraceFlag;
extern values::Cell ErrorTemplates;
extern values::Cell TraceStartLine;
extern values::Cell TraceEndLine;
extern values::Cell ProcedureScratch;

// Arguments of a native callback for `CallbackEntry`: one machine word each,
// read as signed. A pointer does not fit a Cell, so it is passed here.
extern const intptr_t* CallbackArguments;
// How many words CallbackArguments holds; inputs beyond them are 0.
extern int CallbackArgumentCount;

// Enters the Engine. `Boot` runs the boot line and then serves the console
// until the line source ends. `EvaluateEntry` evaluates the list in
// ResultCell and leaves its value there. `CallbackEntry` calls the procedure
// named by ResultCell as the object named by WorkCell1, with the inputs taken
// from CallbackArguments, and leaves its output in ResultCell. A nested entry
// stops its own errors: it shows the message on the console and gives
// Nothing, so an error never unwinds into the work that native code
// interrupted.
void Engine(int entry);

// While true (the default), simple expressions are evaluated in one step
// from a cached analysis; false makes every token take the ordinary steps.
// Both give the same results: tests compare them.
extern bool QuickEvaluation;

// Frames. A handler is an id into the frame-handler table; it pops exactly
// what its pusher saved below the frame.
enum FrameHandler : uint32_t {
    kRestoreTopLevel,
    kRestoreContexts,
    kRestoreAskl,
    kRestoreDotPrim,
    kRestoreDotimes,
    kRestoreDolist,
    kRestoreNothing,
    kRestoreLockFlag,
    kFrameHandlerCount,
};
void PushCleanupFrame(FrameHandler handler);
void PushCatchFrame(FrameHandler handler);
void PopFrame();
// Pops every slot above the frame as PopValue into TmpCell would, one by
// one: each is released but the last, which TmpCell then holds.
void DropAboveFrame();
void UnwindToCatch();

// Direct value-stack helpers for the Engine's own non-counted Cells. They run
// several times per token: inline.
inline void PushState(int state) {
    values::Process* p = values::CurrentProcess;
    values::StackBase[p->top] = values::Cell{values::Number, 0, uint32_t(state)};
    p->top++;
}
inline int PopState() {
    values::Process* p = values::CurrentProcess;
    p->top--;
    return int(values::StackBase[p->top].payload);
}
inline void PushRawWord(uint32_t word) {
    values::Process* p = values::CurrentProcess;
    values::StackBase[p->top] = values::Cell{values::RawWord, 0, word};
    p->top++;
}
inline uint32_t PopRawWord() {
    values::Process* p = values::CurrentProcess;
    p->top--;
    return values::StackBase[p->top].payload;
}
void DropSlots(int n); // releases and clears the top n slots

// Procedure frames. SetLocal gives a name a value local to the innermost
// running procedure (adding it to the frame unless it is one of its names);
// UnwindToProcedure leaves the innermost procedure, running the handlers of
// the frames above it.
void SetLocal(const values::Cell* name, const values::Cell* value);
void AddLocal(const values::Cell* name, const values::Cell* value);
void UnwindToProcedure();
void PopProcedureFrame();
int CountProcedureFrames();

// The scheduling point after every instruction.
void SchedulingPoint();

// True when the context's variable key carries the stand-alone flag.
bool StandAloneContext();

} // namespace engine
