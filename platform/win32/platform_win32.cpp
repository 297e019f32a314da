#include "platform/platform.h"

#include <windows.h>

namespace platform {

uint32_t TickCount() {
    return GetTickCount();
}

void FillLowerCaseTable(uint32_t table[256]) {
    // CharLowerA's single-character form: a pointer-sized value whose high
    // bits are zero carries one character in its low byte.
    table[0] = 0;
    for (uintptr_t b = 1; b < 256; b++) {
        LPSTR folded = CharLowerA(reinterpret_cast<LPSTR>(b));
        table[b] = uint32_t(reinterpret_cast<uintptr_t>(folded) & 0xFF);
    }
}

} // namespace platform
