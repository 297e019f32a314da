/*
 * Gives the running executable's path and the Windows path separator.
 */
#include "platform/program.h"

#include <windows.h>

namespace platform {

std::string ProgramFile() {
    char path[MAX_PATH + 1];
    // A result that fills the buffer means a truncated path, so it yields an empty string.
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

char FolderSeparator() {
    return '\\';
}

} // namespace platform
