#include "kernel/host/services.h"

#include "kernel/devices/link.h"
#include "kernel/host/environment.h"
#include "kernel/host/mousetrap.h"
#include "kernel/host/timing.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void SetupHostServices() {
    SetupEnvironment();
    StartTimingThread();
    StartMouseThread();
}

// Libraries and COM join this order where they are built: after the search
// path, libraries; then the mouse thread; then COM; the link closes only
// after the timing thread has stopped, so no thread outlives it.
void Shutdown() {
    RestoreEnvironment();
    StopMouseThread();
    StopTimingThread();
    devices::LinkClose();
}

void QuitKernel() {
    Shutdown();
    std::fflush(nullptr);
    std::exit(0);
}

} // namespace host
