// The console at a terminal: line editing and history with libedit, output
// shown as it arrives.
#pragma once

#include "console/session.h"

namespace console {

// Serves the link until the kernel ends or the user ends it with Ctrl-D
// (which sends `.quit`). Returns the console's exit code.
int RunInteractive(Link& link, Kernel* kernel);

} // namespace console
