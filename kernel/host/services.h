// Start-up and shutdown of the host services, in their fixed order.
#pragma once

namespace host {

// Before the host primitives are registered: boot prefix and search path,
// then the timing and mouse threads. Failures are not reported.
void SetupHostServices();
// Run by `.quit` just before the process ends: search path restored, the
// mouse and timing threads stopped, then the link closed.
void Shutdown();
// Ends the kernel as `.quit` does: Shutdown, then exit code 0. Also used when
// the console link is lost.
[[noreturn]] void QuitKernel();

} // namespace host
