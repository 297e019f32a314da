// The link as the kernel's console.
#pragma once

namespace start {

// Makes the link the console and registers everything the console needs:
// the link and debugging primitives, the line source of the console loops,
// and the end of the kernel when the console has gone.
void RegisterConsole();

} // namespace start
