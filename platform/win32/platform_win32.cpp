#include "platform/platform.h"

#include <windows.h>

namespace platform {

uint32_t TickCount() { return GetTickCount(); }

} // namespace platform
