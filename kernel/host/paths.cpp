/*
 * Builds a path with one bounded snprintf per rule and reports any result that does not fit as a
 * failure with an empty path.
 */
#include "kernel/host/paths.h"

#include "kernel/host/environment.h"
#include "platform/environment.h"

#include <cstdio>

namespace host {

bool ComposePath(PathRule rule, const char* name, char* path) {
    int n = 0;
    switch (rule) {
    case PathRule::AsGiven: n = std::snprintf(path, kPathBytes, "%s", name); break;
    case PathRule::CodeFolder:
        n = std::snprintf(path, kPathBytes, "%s%s%c%s", BootPrefix, kCodeFolder,
                          platform::kFolderSeparator, name);
        break;
    case PathRule::BesideKernel:
        n = std::snprintf(path, kPathBytes, "%s%s", BootPrefix, name);
        break;
    }
    // snprintf returns the full length it needed, without the terminator: 255 characters just fit,
    // while 256 are refused.
    if (n < 0 || size_t(n) >= kPathBytes) {
        path[0] = 0; // never leave a cut path behind
        return false;
    }
    return true;
}

} // namespace host
