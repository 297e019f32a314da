#include "kernel/host/services.h"

#include "kernel/host/environment.h"
#include "kernel/host/timing.h"

namespace host {

void SetupHostServices() {
    SetupEnvironment();
    StartTimingThread();
}

// Libraries, the mouse thread, COM and the link join this order where they
// are built: after the search path, libraries; then the mouse thread; then
// COM; the link closes only after the timing thread has stopped.
void Shutdown() {
    RestoreEnvironment();
    StopTimingThread();
}

} // namespace host
