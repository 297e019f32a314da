// Start-up and shutdown of the host services, in their fixed order.
#pragma once

namespace host {

// Before the host primitives are registered: boot prefix and search path,
// then the timing thread. Failures are not reported.
void SetupHostServices();
// Run by `.quit` just before the process ends: search path restored, then
// the timing thread stopped.
void Shutdown();

} // namespace host
