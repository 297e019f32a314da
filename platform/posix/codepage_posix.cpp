/*
 * Converts text between two code pages through iconv. The constructor opens one descriptor named
 * from the two numbers, such as CP866, and Convert passes text through it in pieces of up to 256
 * output bytes. The descriptor carries state, so two threads must not run Convert on one converter
 * at once.
 */
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace platform {

struct CodePageConverter::State {
    iconv_t cd = iconv_t(-1);
};

CodePageConverter::CodePageConverter(int fromCodePage, int toCodePage)
    : state_(std::make_unique<State>()) {
    std::string from = "CP" + std::to_string(fromCodePage);
    std::string to = "CP" + std::to_string(toCodePage);
    state_->cd = iconv_open(to.c_str(), from.c_str());
    if (state_->cd == iconv_t(-1))
        throw std::runtime_error("no conversion from code page " + std::to_string(fromCodePage) +
                                 " to code page " + std::to_string(toCodePage));
}

CodePageConverter::~CodePageConverter() {
    if (state_->cd != iconv_t(-1)) iconv_close(state_->cd);
}

std::string CodePageConverter::Convert(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    iconv(state_->cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        size_t r = iconv(state_->cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r != size_t(-1)) continue;
        // A full buffer is no error: its bytes are already in out, and iconv has moved in and
        // inLeft past what it consumed.
        if (errno == E2BIG) continue;
        // EILSEQ: a byte or character that has no place in the target;
        // EINVAL: an incomplete sequence at the end. Either way one '?'.
        out.push_back('?');
        // iconv stops at the offending byte, so skipping it keeps the loop moving.
        in++;
        inLeft--;
        iconv(state_->cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    // Writes any closing shift sequence that a stateful target needs.
    iconv(state_->cd, nullptr, nullptr, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    return out;
}

} // namespace platform
