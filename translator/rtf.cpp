/*
 * Builds an RTF document in memory by writing a header for one font and then copying the text byte
 * by byte, escaping what RTF would read as markup or cannot hold as plain ASCII.
 */
#include "translator/rtf.h"

#include <cstdio>

namespace corvane {

const RtfFont TextBoxFont = {"Arial", "swiss", 2, 204, 20};

int CharsetOfCodePage(int codePage) {
    static const struct {
        int codePage, charset;
    } table[] = {{1252, 0},   {1251, 204}, {1250, 238}, {1253, 161}, {1254, 162},
                 {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {874, 222},
                 {932, 128},  {936, 134},  {949, 129},  {950, 136}};
    for (const auto& entry : table)
        if (entry.codePage == codePage) return entry.charset;
    return 1;
}

std::string RtfDocument(std::string_view text, const RtfFont& font, int ansiCodePage) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl{\\f0\\f%s\\fprq%d\\fcharset%d %s;}}\n"
                  "\\pard\\plain\\f0\\fs%d ",
                  ansiCodePage, font.family, font.pitch, font.charset, font.face, font.halfPoints);
    std::string out = head;
    out.reserve(out.size() + text.size() + text.size() / 8 + 16);
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size(); i++) {
        // Taken as unsigned because a plain char may be negative, which would break the range
        // tests and the index into hex.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair, so that the pair makes one paragraph and not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            out += "\\par\n";
        } else if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            // The space ends the control word and is not part of the text.
            out += "\\tab ";
        } else if (c < 0x20 || c >= 0x80) {
            // Two hex digits follow, so byte 0xC0 becomes \'c0, read in the document's character
            // set.
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += "\\par\n}";
    return out;
}

} // namespace corvane
