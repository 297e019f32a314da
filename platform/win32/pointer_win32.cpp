/*
 * Reads the cursor position in screen coordinates on request, so opening, retrying and closing do
 * nothing.
 */
#include "platform/pointer.h"

#include <windows.h>

namespace platform {

void OpenPointer() {}

bool ReadPointer(int* x, int* y) {
    POINT p{};
    if (!GetCursorPos(&p)) return false;
    *x = p.x;
    *y = p.y;
    return true;
}

void RetryPointer() {}
void ClosePointer() {}

} // namespace platform
