/*
 * Finds the running executable through procfs, with an empty string when the link cannot be read.
 */
#include "platform/program.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string ProgramFile() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

char FolderSeparator() {
    return '/';
}

} // namespace platform
