// The word primitives in the three character modes, on Cyrillic, Greek and
// accented Latin words, on words mixing scripts and on broken sequences.
#include "tests/primitives/harness.h"

#include <string>

namespace primtest {
namespace {

// The two-byte column shows that mode's own rule on the same bytes: 0x81..0x9F
// and 0xE0..0xFC lead a two-byte character (taking a following CR or space
// into it) and 0xA2 reads as an opening bracket.
struct ModeCase {
    // Holds plain pointers, so strings built at run time must outlive the cases made from them.
    const char* line;
    const char* single;  // what it prints in the single-byte mode
    const char* twoByte; // in the two-byte mode
    const char* utf8;    // in the UTF-8 mode
};

class Utf8WordsTest : public VocabularyTest {
  protected:
    // The character mode is global, so it is put back for the tests that follow, before the base
    // class takes the kernel down.
    void TearDown() override {
        values::SetCharMode(values::kSingleByteMode);
        VocabularyTest::TearDown();
    }
    // Runs every line three times in the same kernel, in the order of the columns. The mode is set
    // before Run because it also decides how the line itself is split into words, not just what
    // the primitives do with them.
    void ExpectModes(const std::vector<ModeCase>& cases) {
        for (const ModeCase& c : cases) {
            values::SetCharMode(values::kSingleByteMode);
            EXPECT_EQ(Run(c.line), c.single) << "single-byte: " << c.line;
            values::SetCharMode(values::kTwoByteMode);
            EXPECT_EQ(Run(c.line), c.twoByte) << "two-byte: " << c.line;
            values::SetCharMode(values::kUtf8Mode);
            EXPECT_EQ(Run(c.line), c.utf8) << "UTF-8: " << c.line;
        }
    }
};

// The byte columns can be worked out from the encoding. The Greek word has 8 letters of two bytes,
// 16 in all, but its ρ ends in 0x81, which takes the next byte with it, so the two-byte mode
// counts 15. The euro sign is E2 82 AC: three bytes, then one pair plus one byte, then one
// character.
TEST_F(Utf8WordsTest, WordPrimitivesStepByCharacter) {
    // A lead byte at the end of a word takes in what follows. The т ends in 0x82, so it takes the
    // CR of the line end, which then shows up in the output. ИВЕ ends in 0x95 and takes the space
    // after it, which glues both words together and leaves member? one input short. Item counts
    // from 1 and nth from 0.
    ExpectModes({
        {"print count \"привет", "12\n", "12\n", "6\n"},
        {"print count \"καλημέρα", "16\n", "15\n", "8\n"},
        {"print count \"€", "3\n", "2\n", "1\n"},
        {"print count \"aЖ€\xF0\x9F\x98\x80", "10\n", "6\n", "4\n"},
        {"print first \"привет", "\xD0\n", "\xD0\n", "п\n"},
        {"print last \"привет", "\x82\n", "\x82\r\n", "т\n"},
        {"print butfirst \"привет", "\xBFривет\n", "\xBFривет\r\n", "ривет\n"},
        {"print butlast \"école", "écol\n", "écol\n", "écol\n"},
        {"print butlast \"ÉCOLÉ", "ÉCOL\xC3\n", "ÉCOL\xC3\n", "ÉCOL\n"},
        {"print item 3 \"Ωμέγα", "\xCE\n", "\xCE\n", "έ\n"},
        {"print nth 1 \"жЖ", "\xB6\n", "\xB6\n", "Ж\n"},
        {"print last \"ab€", "\xAC\n", "\xAC\n", "€\n"},
        {"print member? \"иве \"привет", "true\n", "true\n", "true\n"},
        {"print member? \"ИВЕ \"привет", "false\n", "member? needs more inputs\n", "true\n"},
        {"print member? \"\xBF\xD1 \"привет", "true\n", "true\n", "false\n"},
        {"print member? \"ÉC \"lécole", "false\n", "false\n", "true\n"},
        {"print member? \"ж [а ж]", "true\n", "true\n", "true\n"},
        {"print member? \"Ω \"ωμέγα", "false\n", "false\n", "true\n"},
        {"print member? \"\xA9 \"école", "true\n", "true\n", "false\n"},
        {"print member? \"O \"foo", "true\n", "true\n", "true\n"},
        {"print equal? \"Жук \"жУК", "false\n", "false\n", "true\n"},
        {"print alphaless? \"Арбуз \"яблоко", "true\n", "true\n", "true\n"},
        {"print alphaless? \"яблоко \"Арбуз", "false\n", "false\n", "false\n"},
    });
}

// A byte that starts no well-formed sequence is a character of its own and
// comes out exactly as it went in.
TEST_F(Utf8WordsTest, BrokenSequencesPassThroughUnchanged) {
    // In the third mode D0 BF BF is п and a stray byte, so butfirst drops two bytes and leaves
    // one. E2 82 is the start of a euro sign without its last byte: UTF-8 counts each byte by
    // itself, while the two-byte mode sees one pair.
    ExpectModes({
        {"print count \"a\xD0z", "3\n", "3\n", "3\n"},
        {"print butfirst \"\xD0\xBF\xBF", "\xBF\xBF\n", "\xBF\xBF\n", "\xBF\n"},
        {"print item 2 \"a\xFFЖ", "\xFF\n", "\xFF\n", "\xFF\n"},
        {"print count \"\xE2\x82", "2\n", "1\n", "2\n"},
        {"print word \"\xD0 \"\xBF", "п\n", "п\n", "п\n"}, // halves join into a letter
        {"print lowercase \"\xC9Ж\xFF", "\xC9Ж\xFF\n", "\xC9Ж\xFF\n", "\xC9ж\xFF\n"},
    });
}

// Texts longer than a Word, joined and taken apart in each mode.
TEST_F(Utf8WordsTest, LongTextsStepByCharacter) {
    std::string zh;
    for (int i = 0; i < 40; i++)
        zh += "ж"; // 80 bytes
    // The joined text has 80 + 2 + 3 = 85 bytes and 40 + 1 + 1 = 42 characters. The two-byte mode
    // pairs E2 82 of the euro sign and so counts 84. The trailing space separates it from the
    // command appended later.
    std::string joined = "make \"s word \"" + zh + " \"é€ ";
    const ModeCase parts[] = {
        {"print count :s", "85\n", "84\n", "42\n"},
        {"print last :s", "\xAC\n", "\xAC\n", "€\n"},
        {"print count butfirst :s", "84\n", "83\n", "41\n"},
        {"print count butlast :s", "84\n", "83\n", "41\n"},
        {"print member? \"Р word :s \"р", "false\n", "false\n", "true\n"},
    };
    // The cases point into these strings, so the vector is filled completely before any c_str is
    // taken; growing it later could leave those pointers dangling.
    std::vector<std::string> lines;
    for (const ModeCase& c : parts)
        lines.push_back(joined + c.line);
    std::vector<ModeCase> cases;
    for (size_t i = 0; i < lines.size(); i++)
        cases.push_back({lines[i].c_str(), parts[i].single, parts[i].twoByte, parts[i].utf8});
    ExpectModes(cases);
    values::SetCharMode(values::kUtf8Mode);
    // Dropping the first ж removes 2 bytes and dropping the euro sign removes 3, which leaves 39
    // letters and the é.
    EXPECT_EQ(Run(joined + "print butfirst butlast :s"), zh.substr(2) + "é\n");
}

// In the byte modes char keeps the low byte of a code that does not form a pair: 1087 is 0x43F and
// gives 0x3F, a question mark, and 55296 is 0xD800 and gives a zero byte, which prints as nothing.
// A pair has its first byte in the low half, so F0 9F reads as 0x9FF0, or 40944.
TEST_F(Utf8WordsTest, CodesCaseAndSizes) {
    // UTF-8 mode gives the broken byte 0xFF the code 0xDC00 + 0xFF = 56575, and char turns that
    // code back into the single byte. Other surrogate codes, such as 55296, are refused. In the
    // two-byte lowercase rows É ends in the lead byte 0x89, which takes the C with it and keeps it
    // a capital, and the last byte of Т, 0xA2, opens a list.
    ExpectModes({
        {"print ascii \"п", "208\n", "208\n", "1087\n"},
        {"print ascii \"😀", "240\n", "40944\n", "128512\n"},
        {"print ascii \"\xFF", "255\n", "255\n", "56575\n"},
        {"print char 1087", "?\n", "?\n", "п\n"},
        {"print char 128512", "char does not like 128512 as input\n",
         "char does not like 128512 as input\n", "😀\n"},
        {"print char 55296", "\n", "\n", "char does not like 55296 as input\n"},
        {"print char \"55296", "\n", "\n", "char does not like 55296 as input\n"},
        {"print char \"|5.6e4|", "\xC0\n", "\xC0\n", "char does not like 5.6e4 as input\n"},
        {"print count char 56575", "1\n", "1\n", "1\n"},
        {"print ascii char 56575", "255\n", "255\n", "56575\n"},
        {"print ascii char 8364", "172\n", "172\n", "8364\n"},
        {"print ascii char 33153", "129\n", "33153\n", "33153\n"},
        {"print ascii char 129", "129\n", "129\n", "129\n"},
        {"print lowercase \"ПРИВЕТ", "ПРИВЕТ\n", "ПРИВЕ\xD0\nI don't know what to do with []\n",
         "привет\n"},
        {"print lowercase \"ΑΘΉΝΑ", "ΑΘΉΝΑ\n", "ΑΘΉΝΑ\r\n", "αθήνα\n"},
        {"print lowercase \"ÉCOLE-Ærø",
         "\xC3\x89"
         "cole-\xC3\x86rø\n",
         "\xC3\x89"
         "Cole-\xC3\x86rø\n",
         "école-ærø\n"},
        {"print lowercase \"MixЖ€", "mixЖ€\n", "mixЖ€\n", "mixж€\n"},
    });
}

TEST_F(Utf8WordsTest, ProceduresNamedInCyrillicAreFoundInAnyCase) {
    values::SetCharMode(values::kUtf8Mode);
    // The mode has to be set before this, since the title is read by its rules too. Case is
    // ignored only when finding the procedure or variable; the input is printed with the letters
    // it was given.
    Define("to Привет :имя\noutput (word \"Привет, \"| | :имя \"!)\nend\n");
    Expect({
        {"print Привет \"мир", "Привет, мир!\n"},
        {"print привет \"Мир", "Привет, Мир!\n"},
        {"print ПРИВЕТ \"МИР", "Привет, МИР!\n"},
        {"make \"Счёт 5 print :счёт", "5\n"},
        {"print unparse [при вет |при вет| ☃]", "при вет |при вет| ☃\n"},
        {"print string \"|Жук жук|", "|Жук жук|\n"},
    });
}

} // namespace
} // namespace primtest
