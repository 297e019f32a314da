#include "kernel/reader/reader.h"

#include "kernel/values/symbols.h"

#include <cstdint>

namespace reader {

namespace {

int OneByteClass(uint8_t byte) {
    switch (byte) {
    case ' ': return kBlankClass;
    case '|': return kBarClass;
    case ';': return kCommentClass;
    case '[': return kOpenBracketClass;
    case ']': return kCloseBracketClass;
    case '(': return kOpenParenClass;
    case ')': return kCloseParenClass;
    case ':': return kColonClass;
    case '"': return kQuoteClass;
    case '\n':
    case '\r': return kLineEndClass;
    case '\t': return kTabClass;
    }
    // In two-byte mode the half-width brackets of the code page count too.
    if (values::DbcsMode && byte == 0xA2) return kOpenBracketClass;
    if (values::DbcsMode && byte == 0xA3) return kCloseBracketClass;
    return kOtherClass;
}

int TwoByteClass(uint16_t code) {
    switch (code) {
    case 0x8140: return kBlankClass;
    case 0x8162: return kBarClass;
    case 0x8147: return kCommentClass;
    case 0x8175: return kOpenBracketClass;
    case 0x8176: return kCloseBracketClass;
    case 0x8169: return kOpenParenClass;
    case 0x816A: return kCloseParenClass;
    case 0x8146: return kColonClass;
    case 0x8168: return kQuoteClass;
    }
    return kOtherClass;
}

} // namespace

// In UTF-8 mode every character beyond ASCII, and every stray byte, is a
// word character: letters of any script make words.
int CharClassOf(const char* p, int width) {
    if (width == 2 && values::DbcsMode)
        return TwoByteClass(uint16_t(uint8_t(p[0]) << 8 | uint8_t(p[1])));
    if (width > 1) return kOtherClass;
    return OneByteClass(uint8_t(p[0]));
}

int CharClass(const char* p) {
    return CharClassOf(p, int(values::CharStep(p) - p));
}

} // namespace reader
