#include "kernel/host/services.h"

#include "kernel/devices/com.h"
#include "kernel/devices/link.h"
#include "kernel/host/environment.h"
#include "kernel/host/mousetrap.h"
#include "kernel/host/native_call.h"
#include "kernel/host/timing.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void SetupHostServices() {
    SetupEnvironment();
    StartTimingThread();
    StartMouseThread();
}

// The order of shutdown: the search path restored, the recorded libraries
// released, the mouse thread stopped, COM ended; the link closes only after
// the timing thread has stopped, so no thread outlives it.
void Shutdown() {
    RestoreEnvironment();
    ReleaseLibraries();
    StopMouseThread();
    devices::EndCom();
    StopTimingThread();
    devices::LinkClose();
}

void QuitKernel() {
    Shutdown();
    std::fflush(nullptr);
    std::exit(0);
}

} // namespace host
