#include "platform/platform.h"

#include <cctype>
#include <cstring>
#include <langinfo.h>
#include <time.h>

namespace platform {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

void FillLowerCaseTable(uint32_t table[256]) {
    // A byte of a UTF-8 sequence is not a character: fold ASCII only.
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
    for (int b = 0; b < 256; b++) {
        if (utf8 || b < 128)
            table[b] = (b >= 'A' && b <= 'Z') ? uint32_t(b + 32) : uint32_t(b);
        else
            table[b] = uint32_t(uint8_t(tolower(b)));
    }
}

} // namespace platform
