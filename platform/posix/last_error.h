// The errno of the last failing platform call, kept per thread so that a
// later library call cannot overwrite it before the kernel reads its text.
#pragma once

namespace platform {

void KeepLastError();
int LastErrorCode();

} // namespace platform
