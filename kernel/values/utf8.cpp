/*
 * Measures, decodes and encodes UTF-8, and builds the UTF-16 conversions on those steps. Decoding
 * takes two calls: Utf8SequenceLength validates the bytes and gives a length, which Utf8CodePoint
 * then trusts without checking again. Bytes that fit no sequence travel as codes in the low
 * surrogate range, and the encoder turns them back into single bytes.
 */
#include "kernel/values/utf8.h"

namespace values {

namespace {

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

bool IsSurrogate(uint32_t code) {
    return code >= 0xD800 && code <= 0xDFFF;
}

} // namespace

// The second byte's range carries the checks against overlong forms,
// surrogates and code points past U+10FFFF (the well-formed table of the
// UTF-8 definition); later bytes are any continuation byte.
int Utf8SequenceLength(const char* text, size_t available) {
    auto* p = reinterpret_cast<const uint8_t*>(text);
    uint8_t lead = p[0];
    if (lead < 0x80) return 1;
    int length;
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. The narrowed
    // second bytes work the same way: E0 9F BF would spell U+07FF, ED A0 80 would be U+D800, and
    // F4 90 80 80 would be U+110000.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 1;
    // Tested before p[1] is read. With SIZE_MAX the terminator itself stops the reads, since 0 is
    // below every allowed second byte.
    if (available < size_t(length)) return 1;
    if (p[1] < low || p[1] > high) return 1;
    for (int i = 2; i < length; i++)
        if (!IsContinuation(p[i])) return 1;
    return length;
}

uint32_t Utf8CodePoint(const char* text, int length) {
    auto* p = reinterpret_cast<const uint8_t*>(text);
    switch (length) {
    // C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
    case 2: return uint32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return uint32_t(p[0] & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    case 4:
        return uint32_t(p[0] & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 |
               uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
    // A lone C3 becomes 0xDCC3, which keeps it distinct from the real character U+00C3.
    return p[0] < 0x80 ? p[0] : kStrayByteBase + p[0];
}

bool IsStrayByteCode(uint32_t code) {
    return code >= kStrayByteBase + 0x80 && code <= kStrayByteBase + 0xFF;
}

int EncodeUtf8(uint32_t code, char out[4]) {
    // Must come before the range tests, or 0xDCC3 would be written as three bytes instead of the
    // one byte C3.
    if (IsStrayByteCode(code)) {
        out[0] = char(code - kStrayByteBase);
        return 1;
    }
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | (code >> 6 & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | (code >> 12 & 0x3F));
    out[2] = char(0x80 | (code >> 6 & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

void AppendUtf8(uint32_t code, std::string& out) {
    char bytes[4];
    out.append(bytes, size_t(EncodeUtf8(code, bytes)));
}

std::u16string Utf8ToUtf16(const char* text) {
    std::u16string units;
    for (const char* p = text; *p;) {
        int length = Utf8SequenceLength(p, SIZE_MAX);
        uint32_t code = Utf8CodePoint(p, length);
        p += length;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the top bits 0x3D give D83D and the low ten bits 0x200 give
            // DE00.
            code -= 0x10000;
            units += char16_t(0xD800 + (code >> 10));
            units += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            units += char16_t(code);
        }
    }
    return units;
}

std::string Utf16ToUtf8(const char16_t* units) {
    std::string text;
    for (const char16_t* u = units; *u; u++) {
        uint32_t code = *u;
        // Reading u[1] stays in bounds because *u is not the terminator, and a terminator there
        // fails the range test. The extra step past the low half keeps it from being seen again as
        // a lone surrogate.
        if (code >= 0xD800 && code <= 0xDBFF && u[1] >= 0xDC00 && u[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (u[1] - 0xDC00);
            u++;
        } else if (IsSurrogate(code) && !IsStrayByteCode(code)) {
            code = 0xFFFD;
        }
        AppendUtf8(code, text);
    }
    return text;
}

} // namespace values
