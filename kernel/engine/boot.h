// The Engine's part of kernel set-up: its Cells and flags, the main Process,
// the step table, the registry and the Engine's own primitives, and the
// state a harness keeps and puts back. The start-up code (kernel/start)
// calls these in its fixed order, between the other subsystems' set-ups.
#pragma once

#include <cstdint>

namespace engine {

// Calendar time at boot; the random generator starts from it.
extern int32_t BootSeed;

// The tables are about to be rebuilt: forgets the Engine's Cells (without
// counting), resets its flags and leaves no current Process.
void ClearEngineState();

// Makes the main Process current, installs every step, empties the registry
// and registers the Engine's primitives (the values tables and the reader
// are set up already).
void SetupEngine();

// The Engine's state now (the main Process, its Cells), kept, and put back
// with its flags, the debugging flags and the process table (launched
// Processes are forgotten). The values tables are put back before this.
void SaveEngineState();
void RestoreEngineState();

} // namespace engine
