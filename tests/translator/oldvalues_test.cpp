/*
 * Builds old-format values with the test writer, decodes them from an OldStream and compares the
 * resulting Logo text, the warnings and the offset where reading ended. Decode serves the tests
 * that expect success; the fault cases run the stream by hand so that they can catch ReadError and
 * compare its offset. The last test reads mixed values one after another from a single stream, so
 * a reader that consumed too much or too little would upset the reads that follow.
 */
#include "translator/oldvalues.h"

#include "platform/codepage.h"
#include "tests/translator/old_project_writer.h"

#include <gtest/gtest.h>

using namespace corvane;
using oldproject::OldWriter;

namespace {

struct Decoded {
    std::string text;
    std::vector<std::string> warnings;
    uint64_t end = 0;
};

// The end offset is kept so that a test can tell whether the value was consumed whole, which the
// text alone does not show.
Decoded Decode(const OldWriter& w) {
    platform::CodePageConverter oem(866, 1251);
    Decoded d;
    OldStream s(w.bytes, oem, [&](uint64_t, const std::string& m) { d.warnings.push_back(m); });
    DecodeValue(s, d.text);
    d.end = s.Offset();
    return d;
}

} // namespace

TEST(DecodeValue, GivesTheLogoTextOfEachKind) {
    struct Case {
        OldWriter value;
        std::string text;
    };
    std::vector<uint8_t> plain = {1, 2, 3};
    // Integers are 29-bit two's complement with the top three bits ignored: 0x1FFFFFFF is -1 and
    // 0xE0000007 is 7. Decimals are packed digits with the last four after the point, so
    // 0x00012500 reads 1.2500 and loses its trailing zeros. The word with a zero byte needs an
    // explicit length of 5, or the literal would end before the decoder sees the zero.
    Case cases[] = {
        {OldWriter().EmptyList(), "[]"},
        {OldWriter().List(0), "[]"},
        {OldWriter().Integer(5), "5"},
        {OldWriter().U16(12).U32(0x1FFFFFFF), "-1"},
        {OldWriter().U16(12).U32(0x10000000), "-268435456"},
        {OldWriter().U16(12).U32(0xE0000007), "7"},
        {OldWriter().Word("abc"), "|abc|"},
        {OldWriter().String("a b"), "|a b|"},
        {OldWriter().Quoted("q"), "\"|q|"},
        {OldWriter().Colon("v"), ":|v|"},
        {OldWriter().Decimal(false, 0, 0x00012500), "1.25"},
        {OldWriter().Decimal(true, 0, 0x00012500), "-1.25"},
        {OldWriter().Decimal(false, 0x10000000, 0), "100000000000"},
        {OldWriter().Decimal(false, 0, 0x00000001), "0.0001"},
        {OldWriter().Truth(true), "\"true"},
        {OldWriter().Truth(false), "\"false"},
        {OldWriter().Block(0, 3, plain), ""},
        {OldWriter().List(3).Integer(1).List(1).Word("a").Truth(false), "[1 [|a|] \"false]"},
        {OldWriter().Word("\x8f\xe0\xa8\xa2\xa5\xe2"), "|\xcf\xf0\xe8\xe2\xe5\xf2|"},
        {OldWriter().Word(std::string_view("ab\0cd", 5)), "|ab|"},
        {OldWriter().Word("\xb0x"), "|?x|"}, // a shade block: no such character in 1251
    };
    for (Case& c : cases) {
        Decoded d = Decode(c.value);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.end, c.value.bytes.size()) << c.text;
        EXPECT_TRUE(d.warnings.empty());
    }
}

TEST(DecodeValue, ReportsAnUnknownTagAndSkipsItsCountedPayload) {
    OldWriter w;
    // The list header takes 6 bytes and the unknown tag 2, hence offset 8 in the warning. The
    // skipped value leaves no text, but its separating space stays before the 9.
    w.List(2).Counted(7, "xyz").Integer(9);
    Decoded d = Decode(w);
    EXPECT_EQ(d.text, "[ 9]");
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_EQ(d.warnings[0], "Unknown type 7 at 8");
    EXPECT_EQ(d.end, w.bytes.size());
}

TEST(DecodeValue, StopsWithTheOffsetOfAFault) {
    struct Case {
        const char* what;
        OldWriter value;
        uint64_t offset;
    };
    std::vector<uint8_t> body(100, 0);
    OldWriter deep;
    // Writes one list header more than the limit; the fault is reported just after the tag of that
    // last header.
    for (int i = 0; i <= MaxListDepth; i++)
        deep.List(1);
    deep.EmptyList();
    // Offsets count from the start of the value: 2 is just after a tag, 6 just after a tag and a
    // four-byte count or block header.
    Case cases[] = {
        {"a truncated word", OldWriter().U16(8).U32(10).U16(0x4142), 6},
        {"a truncated tag", OldWriter().List(1).Raw(std::vector<uint8_t>{0}), 6},
        {"a list longer than the file", OldWriter().List(1000000).EmptyList(), 8},
        {"a block of unknown subtype", OldWriter().Block(5, 0, body), 2},
        {"a block whose header size gives a negative length", OldWriter().Block(8, 2, body), 2},
        {"a block past the end", OldWriter().Block(8, 10, body), 6},
        {"lists nested too deep", deep, 6 * MaxListDepth + 2},
    };
    for (Case& c : cases) {
        platform::CodePageConverter oem(866, 1251);
        OldStream s(c.value.bytes, oem, nullptr);
        std::string text;
        try {
            DecodeValue(s, text);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.offset, c.offset) << c.what << ": " << e.what();
        }
    }
}

TEST(SmallReaders, ReadOneWholeValueWhateverItsTag) {
    platform::CodePageConverter oem(866, 1251);
    OldWriter w;
    // The number reader skips leading blanks and stops at the first character that is not part of
    // the number, so this word gives -17.
    w.Integer(-40).Word("  -17xyz").Quoted("12").String("TRUE").Truth(true).Word("no");
    w.List(2).Word("a").Word("b").Word("name").Integer(3);
    OldStream s(w.bytes, oem, nullptr);
    EXPECT_EQ(ReadInteger(s), -40);
    EXPECT_EQ(ReadInteger(s), -17);
    EXPECT_EQ(ReadInteger(s), 0); // a quoted word is not read as a number
    EXPECT_TRUE(ReadTruth(s));
    EXPECT_TRUE(ReadTruth(s));
    EXPECT_FALSE(ReadTruth(s));
    EXPECT_EQ(ReadWord(s), ""); // a list: consumed whole
    EXPECT_EQ(ReadWord(s), "name");
    EXPECT_EQ(ReadListHeader(s), 0u); // an integer: consumed whole
    EXPECT_TRUE(s.AtEnd());
}
