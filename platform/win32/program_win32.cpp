/*
 * Finds the program's own file and writes its path in the ANSI code page. WideModulePath fetches
 * the path in UTF-16, ToAnsi converts it only if no character is lost, and AnsiModulePath tries
 * the long form before the short one. An empty string stands for failure all the way up to
 * ProgramFile.
 */
#include "platform/program.h"

#include "platform/win32/module_path.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring WideModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"";
        // A path that does not fit returns the full buffer size, so only a smaller n is complete;
        // the buffer grows from 260 to 520 to 1040 and so on.
        if (n < path.size()) return path.substr(0, n);
        path.resize(path.size() * 2);
    }
}

// False when a character has no exact place in the code page.
bool ToAnsi(const std::wstring& text, std::string* out) {
    if (text.empty()) return false;
    // The UTF-8 code page holds every character and takes neither the flag
    // nor the replacement report.
    bool utf8 = GetACP() == CP_UTF8;
    // Without this flag, a similar-looking character could be put in without being reported, and
    // the path would name another file.
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL replaced = FALSE;
    int n = WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, utf8 ? nullptr : &replaced);
    if (n <= 0 || replaced) return false;
    out->resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), out->data(), n,
                        nullptr, nullptr);
    return true;
}

} // namespace

std::string AnsiModulePath() {
    std::wstring path = WideModulePath();
    std::string ansi;
    if (ToAnsi(path, &ansi)) return ansi;
    // This size includes the closing null, while the second call returns the length without it;
    // resize drops the extra character. A failed second call gives 0, and ToAnsi refuses the empty
    // text.
    DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::wstring shortPath(n, L'\0');
    n = GetShortPathNameW(path.c_str(), shortPath.data(), n);
    shortPath.resize(n);
    return ToAnsi(shortPath, &ansi) ? ansi : "";
}

std::string ProgramFile() {
    return AnsiModulePath();
}

char FolderSeparator() {
    return '\\';
}

} // namespace platform
