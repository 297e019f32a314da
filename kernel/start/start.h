// The kernel's start-up: the one place that knows every subsystem. It sets
// them up in their fixed order, registers all their primitives, hands the
// Engine what it needs from above (the clock, the random seed), makes the
// link the console, and enters the Engine at Boot.
#pragma once

namespace start {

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

} // namespace start
