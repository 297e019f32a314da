// Scripts as the console reads them (byte-order marks, UTF-16, lines) and
// file names as a person types them after \load and \file.
#include "console/protocol.h"
#include "console/script_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace console;

// Checks how script bytes turn into text and lines, and what a typed directive makes of the file
// name after it. Decode gathers the success flag, the UTF-8 flag and the text from DecodeScript,
// so a table row can be compared field by field; the remaining tests call the console's functions
// directly. The tests share no state, and the one that writes a script puts the process id in its
// name.
struct Decoded {
    bool ok = false;
    bool utf8 = false;
    std::string text;
};

Decoded Decode(std::string_view bytes) {
    Decoded d;
    std::string error;
    d.ok = DecodeScript(bytes, &d.text, &d.utf8, &error);
    return d;
}

TEST(ScriptText, MarksAndEncodingsAreRecognised) {
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // Привет
    struct Case {
        std::string bytes;
        // utf8 is expected to be false for plain ASCII without a mark and for bytes that are not
        // UTF-8; a mark or valid multi-byte text makes it true.
        bool ok, utf8;
        std::string text;
    };
    // Rows with zero bytes give their length, since a plain literal would end at the first zero.
    // In the little-endian row, "=\x04" is the unit 0x043D, which becomes D0 BD. In the surrogate
    // row, 0xD83D and 0xDF00 join as 0x10000 + (0x3D << 10) + 0x300 = 0x1F700, which becomes F0 9F
    // 9C 80.
    const Case cases[] = {
        {"sendl 1\n", true, false, "sendl 1\n"},
        {"\xEF\xBB\xBFsendl 1\n", true, true, "sendl 1\n"},
        {"sendl \"" + privet + "\n", true, true, "sendl \"" + privet + "\n"},
        {"\xEF\xBB\xBF" + privet, true, true, privet},
        // A script in a single-byte code page (Привет in 1251) is not UTF-8.
        {"sendl \"\xCF\xF0\xE8\xE2\xE5\xF2\n", true, false, "sendl \"\xCF\xF0\xE8\xE2\xE5\xF2\n"},
        {std::string("\xFF\xFEs\0=\x04\n\0", 8), true, true, "s\xD0\xBD\n"},
        {std::string("\xFE\xFF\0s\x04=\0\n", 8), true, true, "s\xD0\xBD\n"},
        {std::string("\xFF\xFE=\xD8\x00\xDF", 6), true, true, "\xF0\x9F\x9C\x80"},
        {std::string("\xFF\xFEs\0=", 5), false, true, ""},        // half a character
        {std::string("\xFF\xFE\x00\xDCs\0", 6), false, true, ""}, // a lone low surrogate
        {"\xEF\xBB\xBF\xC3(", false, true, ""},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.ok, c.ok) << c.bytes;
        // For refused bytes only the failure is compared; the utf8 and text columns of those rows
        // are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(d.utf8, c.utf8) << c.bytes;
        EXPECT_EQ(d.text, c.text) << c.bytes;
    }
}

TEST(ScriptText, Utf8IsCheckedStrictly) {
    EXPECT_TRUE(IsValidUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // In order: a lead byte with nothing after it, "/" in two bytes and in three (overlong forms),
    // the surrogate U+D800, U+110000 just past the last code point, a lone continuation byte, and
    // a byte UTF-8 never uses.
    for (const char* bad :
         {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(ScriptText, LinesEndAtLfOrCrLf) {
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
    // An empty line in the middle is kept, but the LF at the end does not start another line.
    EXPECT_EQ(SplitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(ScriptText, AScriptWithAMarkReadsItsFirstLine) {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ambrel-bom-" + std::to_string(getpid()));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFsendl 1\r\nsendl 2\r\n";
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(ReadScriptLines(file.string(), &lines, &error)) << error;
    EXPECT_EQ(lines, (std::vector<std::string>{"sendl 1", "sendl 2"}));
    // Opening the file again empties it first, so the script now ends halfway through a UTF-16
    // unit and the read has to fail.
    std::ofstream(file, std::ios::binary) << std::string("\xFF\xFEs\0=", 5);
    EXPECT_FALSE(ReadScriptLines(file.string(), &lines, &error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    std::filesystem::remove(file);
}

TEST(ScriptText, FileNamesAsTyped) {
    struct Case {
        const char* line;
        Directive::Kind kind;
        const char* argument;
    };
    // A pair of quotes round the name is taken off, a single quote is kept as the name itself, and
    // backslashes pass through unchanged.
    const Case cases[] = {
        {"\\load .\\tri.lgo", Directive::Load, ".\\tri.lgo"},
        {"\\load \"C:\\My Files\\tri.lgo\"", Directive::Load, "C:\\My Files\\tri.lgo"},
        {"\\file \"a b.txt\"", Directive::DataFile, "a b.txt"},
        {"\\load \"", Directive::Load, "\""},
    };
    for (const Case& c : cases) {
        Directive d = ParseInputLine(c.line);
        EXPECT_EQ(d.kind, c.kind) << c.line;
        EXPECT_EQ(d.argument, c.argument) << c.line;
    }
    // The "loaded" line is printed for a Windows path too.
    EXPECT_EQ(EncodeLoad("x", "loaded .\\tri.lgo").substr(0, 49),
              "evalstring readstring sendl \"|loaded .\\tri.lgo|\r\n");
}

} // namespace
