// A small RTF writer: one font, plain paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

struct RtfFont {
    const char* face;
    const char* family; // "swiss", "modern", ...
    int pitch;          // 0 default, 1 fixed, 2 variable
    int charset;        // the font's character set
    int halfPoints;     // size
};

// Arial, 10 points, character set 204: the format of text boxes.
extern const RtfFont TextBoxFont;

// The character set that goes with an ANSI code page (1 when unknown).
int CharsetOfCodePage(int codePage);

// An RTF document with the text (in the ANSI code page) in one font. Line ends
// (CR LF, CR or LF) become paragraphs.
std::string RtfDocument(std::string_view text, const RtfFont& font, int ansiCodePage);

} // namespace corvane
