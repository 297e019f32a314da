// Program entry and kernel set-up: the locale rules, the tables in their
// fixed order, the main Process, the registration of every primitive, and
// the Boot entry into the Engine.
#pragma once

#include <cstdint>

namespace engine {

// Calendar time at boot; the random generator starts from it.
extern int32_t BootSeed;

// The program's arguments, kept for the process-environment primitives.
extern int ProgramArgc;
extern char** ProgramArgv;

// Takes the decimal separator from the user's locale, then keeps the "C"
// numeric locale so that the runtime library reads and writes numbers with a
// full stop; the kernel applies its own separator.
void ApplyUserLocale();

// Builds every table afresh, makes the main Process and registers the
// primitives. Safe to call again (tests start each case from here).
void SetupKernel();

// The state that the kernel stands in now (normally just after SetupKernel),
// kept, and put back: the values tables, the main Process, the Engine's
// Cells and flags, the reader and the random generator; launched Processes
// are forgotten. For a harness that runs many inputs from one start, far
// cheaper than SetupKernel. The step table, the registry and the host
// services are left as they are (Logo code does not change them).
void SaveKernelState();
void RestoreKernelState();

// The program entry: locale, set-up, then the Engine's Boot entry.
int KernelMain(int argc, char** argv);

} // namespace engine
