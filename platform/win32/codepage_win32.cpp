/*
 * Converts text between two Windows code pages by way of UTF-16. The constructor checks both pages
 * and stores them in State for Convert. Nothing carries over from one Convert call to the next, so
 * a text must hold whole characters.
 */
#include "platform/codepage.h"

#include <stdexcept>
#include <windows.h>

namespace platform {

struct CodePageConverter::State {
    UINT from = 0;
    UINT to = 0;
};

CodePageConverter::CodePageConverter(int fromCodePage, int toCodePage)
    : state_(std::make_unique<State>()) {
    if (!IsValidCodePage(UINT(fromCodePage)) || !IsValidCodePage(UINT(toCodePage)))
        throw std::runtime_error("no conversion from code page " + std::to_string(fromCodePage) +
                                 " to code page " + std::to_string(toCodePage));
    state_->from = UINT(fromCodePage);
    state_->to = UINT(toCodePage);
}

CodePageConverter::~CodePageConverter() = default;

std::string CodePageConverter::Convert(std::string_view text) {
    if (text.empty()) return {};
    int n = int(text.size());
    // Sizes first with no buffer, then fills. The explicit length means that no terminator is
    // counted and embedded zeros are converted too.
    int wide = MultiByteToWideChar(state_->from, 0, text.data(), n, nullptr, 0);
    // A failed conversion keeps the length: 5 bytes in give five question marks.
    if (wide <= 0) return std::string(text.size(), '?');
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(state_->from, 0, text.data(), n, w.data(), wide);
    const char* fallback = "?";
    int bytes = WideCharToMultiByte(state_->to, 0, w.data(), wide, nullptr, 0, fallback, nullptr);
    if (bytes <= 0) return std::string(text.size(), '?');
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(state_->to, 0, w.data(), wide, out.data(), bytes, fallback, nullptr);
    return out;
}

} // namespace platform
