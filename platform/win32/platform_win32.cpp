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

bool LocaleUsesUtf8() {
    return GetACP() == CP_UTF8;
}

// CharLowerW's single-character form, as CharLowerA's above; it covers the
// Basic Multilingual Plane, and code points beyond it are left alone.
uint32_t LowerCodePoint(uint32_t code) {
    if (code == 0 || code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return code;
    LPWSTR folded = CharLowerW(reinterpret_cast<LPWSTR>(uintptr_t(code)));
    return uint32_t(reinterpret_cast<uintptr_t>(folded) & 0xFFFF);
}

uintptr_t StackLowBound() {
    // The stack is one reservation: its base is the lowest address.
    MEMORY_BASIC_INFORMATION region{};
    int here = 0;
    if (VirtualQuery(&here, &region, sizeof region) == 0) return 0;
    return reinterpret_cast<uintptr_t>(region.AllocationBase);
}

} // namespace platform
