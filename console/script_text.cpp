/*
 * Turns the raw bytes of a batch script into lines the kernel can take. ReadScriptLines drives the
 * steps in order: ReadAll fetches the bytes, DecodeScript settles the encoding, SplitLines cuts
 * the text, and ToKernelText converts it line by line. The flag set by DecodeScript links them:
 * when it is false, the split lines are handed on without conversion. The first step that fails
 * ends the run and leaves its reason in the caller's error string.
 */
#include "console/script_text.h"

#include "console/code_page.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace console {

namespace {

// The size of the code point picks the length, and each trailing byte carries six bits: 0x20AC
// takes the third branch and gives E2 82 AC. Surrogates are not checked here, so Utf16ToUtf8 has
// to sort them out first.
void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 after its mark, in the byte order the mark gave.
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string* out, std::string* error) {
    if (bytes.size() % 2 != 0) {
        *error = "the UTF-16 text ends in half a character";
        return false;
    }
    // The even length checked above keeps i + 1 in range. The casts to uint8_t stop bytes from
    // 0x80 up from being sign-extended.
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // The bound is tested before the next unit is read, so a high half at the very end falls
        // through to the error. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00), out);
            i += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            *error = "the UTF-16 text holds half a surrogate pair at byte " + std::to_string(i);
            return false;
        } else {
            AppendUtf8(u, out);
        }
    }
    return true;
}

bool HasNonAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}

// With char8_t the path constructor reads the bytes as UTF-8; plain char would be taken in the
// platform's narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path PathFromUtf8(const std::string& path) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

bool ReadAll(const std::string& path, std::string* bytes, std::string* error) {
    if (path.empty() || path == "-") {
        UseBinaryStdin();
        bytes->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            *error = "cannot read the input lines";
            return false;
        }
        return true;
    }
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t n = 0;
        uint32_t code = 0;
        if ((b & 0xE0) == 0xC0) {
            n = 1, code = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, code = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, code = b & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the last trailing byte, so a sequence cut off by the end of the
        // text fails before the loop can read past it.
        if (i + n >= text.size()) return false;
        for (size_t k = 1; k <= n; k++) {
            auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = code << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // n picks the least value that needs this length: C0 AF decodes to 0x2F, below kLeast[1] =
        // 0x80, and is refused.
        if (code < kLeast[n] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return false;
        i += n + 1;
    }
    return true;
}

bool DecodeScript(std::string_view bytes, std::string* text, bool* utf8, std::string* error) {
    text->clear();
    *utf8 = true;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        text->assign(bytes.substr(3));
        if (IsValidUtf8(*text)) return true;
        *error = "the text has a UTF-8 byte-order mark but is not UTF-8";
        return false;
    }
    // The flag is still true here, so lines from UTF-16 go through ToKernelText even when they are
    // pure ASCII.
    if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false, text, error);
    if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true, text, error);
    text->assign(bytes);
    *utf8 = HasNonAscii(bytes) && IsValidUtf8(bytes);
    return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Takes off one CR at most, also from a last line without LF. An empty line in the middle
        // is kept as an empty string, while a final LF adds no extra line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ReadScriptLines(const std::string& path, std::vector<std::string>* lines, std::string* error) {
    std::string bytes, text;
    bool utf8 = false;
    if (!ReadAll(path, &bytes, error)) return false;
    if (!DecodeScript(bytes, &text, &utf8, error)) {
        *error = (path.empty() || path == "-" ? "the input lines" : path) + ": " + *error;
        return false;
    }
    *lines = SplitLines(text);
    if (!utf8) return true;
    for (size_t i = 0; i < lines->size(); i++) {
        std::string converted;
        if (!ToKernelText((*lines)[i], &converted, error)) {
            *error = "line " + std::to_string(i + 1) + ": " + *error;
            return false;
        }
        (*lines)[i] = std::move(converted);
    }
    return true;
}

} // namespace console
