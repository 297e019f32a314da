#include "kernel/host/services.h"

#include "kernel/devices/com.h"
#include "kernel/devices/link.h"
#include "kernel/host/environment.h"
#include "kernel/host/native_call.h"
#include "kernel/host/timing.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void SetupHostServices() {
    SetupEnvironment();
    StartTimingThread();
}

// The mouse thread joins this order where it is built, between the
// libraries and COM; the link closes only after the timing thread has stopped.
void Shutdown() {
    RestoreEnvironment();
    ReleaseLibraries();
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
