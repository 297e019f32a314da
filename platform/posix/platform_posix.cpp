#include "platform/platform.h"

#include <cctype>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <time.h>
#include <wctype.h>

namespace platform {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

namespace {

bool IsUtf8Codeset(const char* codeset) {
    return codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// A character-type locale that knows all of Unicode: the user's when it is
// UTF-8, else the C library's built-in C.UTF-8. Made once, kept for the run.
locale_t UnicodeCtype() {
    static locale_t ctype = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (made && IsUtf8Codeset(nl_langinfo_l(CODESET, made))) return made;
        if (made) freelocale(made);
        made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return made ? made : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return ctype;
}

} // namespace

bool LocaleUsesUtf8() {
    return IsUtf8Codeset(nl_langinfo(CODESET));
}

uint32_t LowerCodePoint(uint32_t code) {
    if (code < 0x80) return (code >= 'A' && code <= 'Z') ? code + 32 : code;
    locale_t ctype = UnicodeCtype();
    if (!ctype) return code;
    return uint32_t(towlower_l(wint_t(code), ctype));
}

void FillLowerCaseTable(uint32_t table[256]) {
    // A byte of a UTF-8 sequence is not a character: fold ASCII only.
    bool utf8 = LocaleUsesUtf8();
    for (int b = 0; b < 256; b++) {
        if (utf8 || b < 128)
            table[b] = (b >= 'A' && b <= 'Z') ? uint32_t(b + 32) : uint32_t(b);
        else
            table[b] = uint32_t(uint8_t(tolower(b)));
    }
}

uintptr_t StackLowBound() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    int failed = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    return failed ? 0 : reinterpret_cast<uintptr_t>(low);
}

} // namespace platform
