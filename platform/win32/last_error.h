// The GetLastError code of the last failing platform call, kept per thread so
// that a later library call cannot overwrite it before the kernel reads it.
#pragma once

namespace platform {

void KeepLastError();
unsigned long LastErrorCode();

} // namespace platform
