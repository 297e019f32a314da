// Paths the file primitives open, composed from the name they are given in a
// bounded buffer. A path that does not fit is refused, never cut short.
#pragma once

#include <cstddef>

namespace host {

constexpr size_t kPathBytes = 256; // a composed path, terminator included
constexpr const char* kCodeFolder = "Logo Code";

enum class PathRule {
    AsGiven,     // the name itself
    CodeFolder,  // the `Logo Code` folder beside the kernel
    BesideKernel // the kernel's own folder
};

// Writes the path for `name` into `path` (kPathBytes); false when it is too long.
bool ComposePath(PathRule rule, const char* name, char* path);

} // namespace host
