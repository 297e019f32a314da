// A small writer of old project files (.kvp), for making test and benchmark
// projects: typed values with big-endian tags, counts and lengths, and blocks
// whose own fields are little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace oldproject {

class OldWriter {
  public:
    std::vector<uint8_t> bytes;

    OldWriter& U16(uint16_t v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    OldWriter& U32(uint32_t v) {
        U16(uint16_t(v >> 16));
        return U16(uint16_t(v));
    }
    OldWriter& Raw(std::span<const uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    OldWriter& Counted(uint16_t tag, std::string_view text) {
        U16(tag).U32(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }

    OldWriter& EmptyList() { return U16(0); }
    OldWriter& List(uint32_t n) { return U16(4).U32(n); }
    OldWriter& Word(std::string_view text) { return Counted(8, text); }
    OldWriter& Integer(int32_t v) { return U16(12).U32(uint32_t(v) & 0x1FFFFFFF); }
    OldWriter& String(std::string_view text) { return Counted(24, text); }
    OldWriter& Quoted(std::string_view text) { return Counted(28, text); }
    OldWriter& Colon(std::string_view text) { return Counted(32, text); }
    OldWriter& Decimal(bool negative, uint32_t high, uint32_t low) {
        return U16(40).U16(negative ? 1 : 0).U32(high).U32(low);
    }
    OldWriter& Truth(bool v) { return U16(48).U16(v ? 1 : 0); }

    // A block with the given subtype and header size; body is written as is.
    OldWriter& Block(uint16_t subtype, uint16_t headerSize, std::span<const uint8_t> body) {
        U16(44).U16(subtype).U16(headerSize);
        return Raw(body);
    }

    // A block of subtype 2 holding text (its length in the header, the text in
    // the 4096-byte pages after it).
    OldWriter& TextBlock(std::string_view text) {
        size_t pages = (text.size() + 4095) / 4096;
        uint16_t a = uint16_t(2 + 2 * pages);
        std::vector<uint8_t> body(a + pages * 4096, 0);
        body[0] = uint8_t(text.size());
        body[1] = uint8_t(text.size() >> 8);
        std::copy(text.begin(), text.end(), body.begin() + a);
        return Block(2, a, body);
    }

    // A block of subtype 8 holding a picture of the given coded pixels.
    OldWriter& Picture(uint16_t width, uint16_t height, std::span<const uint8_t> coded) {
        size_t pages = (coded.size() + 4095) / 4096;
        uint16_t a = uint16_t(8 + 2 * pages);
        std::vector<uint8_t> body(a + pages * 4096, 0);
        body[0] = uint8_t(width);
        body[1] = uint8_t(width >> 8);
        body[2] = uint8_t(height);
        body[3] = uint8_t(height >> 8);
        std::copy(coded.begin(), coded.end(), body.begin() + a);
        return Block(8, a, body);
    }

    // [receiver [action [stateTag ...]]]: the caller writes 2 x pairs values
    // (key words and their values) after it.
    OldWriter& Message(std::string_view receiver, std::string_view action,
                       std::string_view stateTag, uint32_t pairs) {
        List(2).Word(receiver);
        List(2).Word(action);
        return List(1 + 2 * pairs).Word(stateTag);
    }

    OldWriter& Done() { return List(2).Word("done").EmptyList(); }
};

// The old run-length code of 8-bit pixels: runs of up to 63 equal pixels as
// 0xC0 | n and the colour; single colours below 0xC0 as themselves.
inline std::vector<uint8_t> CodePixels(std::span<const uint8_t> pixels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pixels.size();) {
        size_t n = 1;
        while (n < 63 && i + n < pixels.size() && pixels[i + n] == pixels[i])
            n++;
        if (n == 1 && pixels[i] < 0xC0) {
            out.push_back(pixels[i]);
        } else {
            out.push_back(uint8_t(0xC0 | n));
            out.push_back(pixels[i]);
        }
        i += n;
    }
    return out;
}

} // namespace oldproject
