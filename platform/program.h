// The kernel's own program file and command line.
#pragma once

#include <string>

namespace platform {

// Full path of the running program file; empty when it cannot be found.
std::string ProgramFile();
// The separator of folders in composed paths.
char FolderSeparator();

} // namespace platform
