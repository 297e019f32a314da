// The console at a terminal: lines typed with editing and history, the
// kernel's output shown as it arrives, definitions collected at a
// continuation prompt, and a kernel that hangs or dies replaced on request.
#pragma once

#include "console/session.h"

#include <memory>

namespace console {

// Where kernels come from: the console starts `program` (and can start a
// fresh one), or, with `program` empty, waits for one started elsewhere.
struct KernelSource {
    Socket listener = kNoSocket;
    uint16_t port = 0;
    std::string program;
};

// Serves the link until the kernel ends or the person ends the console with
// Ctrl-D (which sends `.quit`). Returns the console's exit code.
int RunInteractive(KernelSource& source, std::unique_ptr<Link> link, Kernel* kernel);

} // namespace console
