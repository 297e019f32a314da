// Debugging at the console: `pause`, `co`, `goto`, one-shot breakpoints,
// the trace lines around traced procedures, the entry report of
// `systemtrace`, and the primitives that set their flags.
#pragma once

namespace engine {

// Called by the Engine with all inputs of a call collected: the breakpoint
// of a primitive, special form or foreign call. Gives the next step.
int BuiltinCallChecks();
// Called by the Engine once a user procedure's inputs are bound (not for a
// tail call): the entry report, the TraceStart line and the breakpoint, in
// that order. Gives the next step, which ends in EnterBody.
int ProcedureEntryChecks();

// True when the running procedure is traced: its return runs the TraceEnd
// line first, on top of the stack as it stands.
bool ReturnsThroughTrace();

// Registers the forms and primitives of this file and installs its steps.
void RegisterDebugging();
// Forgets that any trace flag was set (the bindings were rebuilt).
void ResetDebugging();

} // namespace engine
