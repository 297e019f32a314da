/*
 * Feeds short texts to the reader's entry points and compares the cell each one fills with an
 * expected text built by Describe. ParseString and ReadRange leave a list in ResultCell, while
 * ReadOneItem, ParseOneToken and ReadBareWord leave their result in TmpCell, so a check must look
 * at the cell its call fills. Bracket depth and the unclosed-bar flag sit in the shared
 * reader::Reader, and the tests devoted to them set them to a known value before the call.
 * ParseNumber and CharClass are checked directly by their return values.
 */
#include "fixture.h"

#include <cmath>

namespace readertest {
namespace {

using ReaderTest = KernelTest;

struct ReadCase {
    const char* text;
    const char* read; // Describe of the list ParseString gives
    // Opened minus closed brackets once reading ends: "[a [b" leaves 2, and "a ] b" leaves -1
    // because the stray bracket stops the read before b.
    int depth;
};

TEST_F(ReaderTest, ParseStringGivesTypedItems) {
    // In the expected texts W marks a word, N a number, Q a quoted word, C a colon word and E an
    // empty list. Hex numbers are signed 32-bit, so $80000000 is -2147483648; nine digits do not
    // wrap, and $123456789 gives -1 just as $ffffffff does. One comma is a decimal sign, but two
    // make the token a word.
    const ReadCase cases[] = {
        {"", "E", 0},
        {"   ", "E", 0},
        {"[a [b] [] c]", "[[W:a [W:b] E W:c]]", 0},
        {"a;comment\r\nb", "[W:a W:b]", 0},
        {"a;comment\nb", "[W:a W:b]", 0},
        {"a ; one\n; two\r\n[b ; three\nc]", "[W:a [W:b W:c]]", 0},
        {"a\tb\r\nc", "[W:a W:b W:c]", 0},
        {"1,5", "[N:1.5]", 0},
        {"1,000,000", "[W:1,000,000]", 0},
        {"$ff 0x10 0XfF", "[N:255 N:16 N:255]", 0},
        {"$ $g 0x", "[W:$ W:$g W:0x]", 0},
        {"$ffffffff $80000000 $123456789", "[N:-1 N:-2147483648 N:-1]", 0},
        {"12 -3.5 +7 1e3 1d3 1D-2 .5 5.", "[N:12 N:-3.5 N:7 N:1000 N:1000 N:0.01 N:0.5 N:5]", 0},
        {"1e 12abc - . e5 1e+ 1.2.3", "[W:1e W:12abc W:- W:. W:e5 W:1e+ W:1.2.3]", 0},
        {"|12| a|b c| ||", "[W:12 W:ab c W:]", 0},
        {"\"abc : :x", "[Q:abc C: C:x]", 0},
        {":[a b] :[]", "[:[W:a W:b] :[]]", 0},
        {"a ] b", "[W:a]", -1},
        {"[a [b", "[[W:a [W:b]]]", 2},
        {"(a) ()", "[W:( W:a W:) W:( W:)]", 0},
        {"a:b a\"b a(b", "[W:a:b W:a\"b W:a W:( W:b]", 0},
        {"[[]] [[] []]", "[[E] [E E]]", 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The row "[a [b" ends at depth 2, so the count is cleared to keep a row independent of
        // the one before it.
        reader::Reader.bracketDepth = 0;
        reader::ParseString(c.text);
        EXPECT_EQ(Describe(&ResultCell), c.read);
        EXPECT_EQ(reader::Reader.bracketDepth, c.depth);
    }
}

TEST_F(ReaderTest, LongTokensBecomeStringsAndAreCutAtTheBuffer) {
    // The two lengths stand on either side of the limit: 64 bytes still make a word, 65 make a
    // string.
    std::string word64(64, 'w'), word65(65, 'w');
    reader::ParseString((word64 + " " + word65).c_str());
    EXPECT_EQ(Describe(&ResultCell), "[W:" + word64 + " S:" + word65 + "]");

    // A token longer than the buffer keeps its first 1023 bytes; the rest of
    // it is skipped and the next token reads as usual.
    std::string huge(5000, 'x');
    reader::ParseString((huge + " y").c_str());
    EXPECT_EQ(Describe(&ResultCell), "[S:" + std::string(1023, 'x') + " W:y]");
    // The spaces belong to the token because they are between bars. The cut must still skip to the
    // closing bar, or z would not come out as a word of its own.
    std::string barred = "|" + std::string(3000, ' ') + "| z";
    reader::ParseString(barred.c_str());
    EXPECT_EQ(Describe(&ResultCell), "[S:" + std::string(1023, ' ') + " W:z]");
}

TEST_F(ReaderTest, UnclosedBarTakesTheRestAndSetsTheFlag) {
    reader::Reader.unclosedBar = false;
    reader::ParseString("a b|c d");
    EXPECT_EQ(Describe(&ResultCell), "[W:a W:bc d]");
    EXPECT_TRUE(reader::Reader.unclosedBar);
    reader::Reader.unclosedBar = false;
    // Here the bar is the last character: it adds nothing to x, yet the flag must still be set.
    reader::ParseString("x|");
    EXPECT_EQ(Describe(&ResultCell), "[W:x]");
    EXPECT_TRUE(reader::Reader.unclosedBar);
}

TEST_F(ReaderTest, EntryPoints) {
    reader::ReadOneItem("[a b] c");
    EXPECT_EQ(Describe(&TmpCell), "[W:a W:b]");
    reader::ReadOneItem("  ");
    EXPECT_EQ(Describe(&TmpCell), "E");

    // The whole text is one token, so neither the space nor the bracket splits it. Numbers are
    // still recognised, and empty text gives an empty word where ReadOneItem gives an empty list.
    reader::ParseOneToken("a b[c");
    EXPECT_EQ(Describe(&TmpCell), "W:a b[c");
    reader::ParseOneToken("2,5");
    EXPECT_EQ(Describe(&TmpCell), "N:2.5");
    reader::ParseOneToken("");
    EXPECT_EQ(Describe(&TmpCell), "W:");

    // A range need not end with a NUL byte, and nothing past it is read.
    const char range[] = {'a', ' ', '1', '2', '|', 'x'};
    // Length 4 stops right after "12", which is then a number. Length 6 takes in the bar and the
    // x, which turn the same digits into the word 12x.
    reader::ReadRange(range, 4);
    EXPECT_EQ(Describe(&ResultCell), "[W:a N:12]");
    reader::ReadRange(range, 6);
    EXPECT_EQ(Describe(&ResultCell), "[W:a W:12x]");
    EXPECT_TRUE(reader::Reader.unclosedBar);
}

// Digits, a leading quote and a leading colon all stay part of a plain word; comments are skipped
// and bars still group. A bracket, or no token at all, gives the empty list.
TEST_F(ReaderTest, ReadBareWordGivesOnlyWords) {
    struct {
        const char* text;
        const char* word;
    } cases[] = {
        {"  12 rest", "W:12"}, {"; note\r\n\"q", "W:\"q"}, {":k", "W::k"}, {"|a b|c", "W:a bc"},
        {"[x]", "E"},          {" ;only a comment", "E"},  {"", "E"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The range is given as two pointers into text, which therefore has to stay alive until
        // ReadBareWord has run.
        reader::SetReadRange(text.c_str(), text.c_str() + text.size());
        reader::ReadBareWord();
        EXPECT_EQ(Describe(&TmpCell), c.word);
    }
}

TEST_F(ReaderTest, DeepNestingNeitherOverflowsNorRecurses) {
    std::string deep(20000, '[');
    reader::ParseString(deep.c_str());
    EXPECT_EQ(ResultCell.type, List);
    EXPECT_EQ(reader::Reader.bracketDepth, 20000);

    // Twice the depth has to end in the erroosp error, raised and caught like any other, not in a
    // crash.
    std::string deeper(40000, '[');
    EXPECT_EQ(CatchRaise([&] { reader::ParseString(deeper.c_str()); }), erroosp);
}

// The text must be a number to its last character: leading blanks are skipped, but the trailing
// one in "42 " refuses it. Overflow gives plus or minus HUGE_VAL and underflow gives 0, and both
// still count as numbers.
TEST_F(ReaderTest, NumberSyntax) {
    struct {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"  42", true, 42},
        {"42 ", false, 0},
        {"-0.25e2", true, -25},
        {"3,5", true, 3.5},
        {",5", true, 0.5},
        {"1e999", true, HUGE_VAL},
        {"-1e999", true, -HUGE_VAL},
        {"1e-999", true, 0},
        {"0.0001e-400", true, 0},
        {"", false, 0},
        {"+", false, 0},
        {"1,234567890123456789012345678901", false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so a call that returns true without storing a value fails the
        // comparison.
        double value = -1;
        EXPECT_EQ(reader::ParseNumber(c.text, &value), c.number);
        if (c.number) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST_F(ReaderTest, TwoByteMode) {
    DbcsMode = true;
    const struct {
        const char* text;
        int charClass;
    } classes[] = {
        {"\x81\x40", 0}, {"\x81\x62", 1}, {"\x81\x47", 2}, {"\xA2", 3},      {"\x81\x75", 3},
        {"\xA3", 4},     {"\x81\x76", 4}, {"\x81\x69", 5}, {"\x81\x6A", 6},  {"\x81\x46", 7},
        {"\x81\x68", 8}, {"\n", 9},       {"\t", 10},      {"\x82\x50", 11}, {"\x81", 11},
    };
    // One-byte and two-byte forms can share a class: 0xA2 and the pair 0x81 0x75 are both 3. A
    // lead byte with nothing after it falls into 11.
    for (auto& c : classes)
        EXPECT_EQ(reader::CharClass(c.text), c.charClass) << int(uint8_t(c.text[0]));

    double value = 0;
    // Full-width "12.5" and "-3", then a mix of widths, which is not mapped.
    EXPECT_TRUE(reader::ParseNumber("\x82\x50\x82\x51\x81\x42\x82\x54", &value));
    EXPECT_EQ(value, 12.5);
    EXPECT_TRUE(reader::ParseNumber("\x81\x7C\x82\x52", &value));
    EXPECT_EQ(value, -3);
    EXPECT_FALSE(reader::ParseNumber("1\x82\x50", &value));

    // A full-width bracket and space split tokens; a trail byte that looks
    // like "[" or "|" does not.
    reader::ParseString("\x81\x75"
                        "a\x81\x40"
                        "b\x81\x76 \x83\x5B \x83\x7C");
    // The literal above is in pieces because a hex escape swallows every hex digit after it, so an
    // a or b straight after \x75 or \x40 would become part of the escape.
    EXPECT_EQ(Describe(&ResultCell), "[[W:a W:b] W:\x83\x5B W:\x83\x7C]");
}

} // namespace
} // namespace readertest
