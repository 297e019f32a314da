// Text between a code page (the ANSI one, UTF-8) and UTF-16, for the
// console's Win32 files: paths, console output and the code page checks.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace console {

inline std::wstring Wide(std::string_view text, UINT codePage) {
    if (text.empty()) return L"";
    int n =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

inline std::string Narrow(std::wstring_view text, UINT codePage) {
    if (text.empty()) return "";
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), s.data(), n,
                        nullptr, nullptr);
    return s;
}

} // namespace console
