// The UTF-8 character mode: the character walk, case folding and symbol
// lookup beyond ASCII, and the UTF-16 conversions for native calls.
#include "fixture.h"

#include "kernel/values/utf8.h"

#include <string>

namespace values::test {
namespace {

// Each test runs in the mode it names and leaves the single-byte mode.
class Utf8Test : public ValuesTest {
  protected:
    void SetUp() override {
        ValuesTest::SetUp();
        SetCharMode(kUtf8Mode);
    }
    void TearDown() override { SetCharMode(kSingleByteMode); }
};

TEST_F(Utf8Test, OneWellFormedSequenceIsOneCharacterAndAStrayByteIsOne) {
    struct Case {
        const char* bytes;
        int length; // of the first character
    } cases[] = {
        {"a", 1},
        {"\xD0\xBF", 2},         // п
        {"\xE2\x82\xAC", 3},     // €
        {"\xF0\x9F\x98\x80", 4}, // U+1F600
        {"\xF4\x8F\xBF\xBF", 4}, // U+10FFFF
        {"\x80", 1},             // a continuation byte alone
        {"\xC0\x80", 1},         // overlong NUL
        {"\xC1\xBF", 1},         // overlong
        {"\xE0\x80\x80", 1},     // overlong
        {"\xF0\x80\x80\x80", 1}, // overlong
        {"\xED\xA0\x80", 1},     // a surrogate
        {"\xF4\x90\x80\x80", 1}, // past U+10FFFF
        {"\xF5\x80\x80\x80", 1},
        {"\xFF", 1},
        {"\xD0", 1},         // cut by the terminator
        {"\xE2\x82", 1},     // cut by the terminator
        {"\xE2\x82x", 1},    // cut by an ASCII byte
        {"\xD0\xBF\xBF", 2}, // one too many continuation bytes: the last is stray
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharStep(c.bytes) - c.bytes, c.length) << c.bytes;
        EXPECT_EQ(Utf8SequenceLength(c.bytes, SIZE_MAX), c.length) << c.bytes;
    }
    // A sequence is whole only within the bytes that may be looked at.
    EXPECT_EQ(CharWidthWithin("\xE2\x82\xAC", 2), 1);
    EXPECT_EQ(CharWidthWithin("\xE2\x82\xAC", 3), 3);
}

TEST_F(Utf8Test, WalksCountCopyAndFindWithoutChangingBytes) {
    struct Case {
        const char* text;
        int single, twoByte, utf8;
    } cases[] = {
        {"abc", 3, 3, 3},
        {"привет", 12, 12, 6},
        {"καλημέρα", 16, 15, 8},
        {"école", 6, 6, 5},
        {"aЖ€\xF0\x9F\x98\x80", 10, 6, 4},
        {"a\xD0z\x80\xFF", 5, 5, 5}, // stray bytes count one each
        {"\xE2\x82", 2, 1, 2},
    };
    for (const Case& c : cases) {
        SetCharMode(kSingleByteMode);
        EXPECT_EQ(CharCount(c.text), c.single) << c.text;
        SetCharMode(kTwoByteMode);
        EXPECT_EQ(CharCount(c.text), c.twoByte) << c.text;
        SetCharMode(kUtf8Mode);
        EXPECT_EQ(CharCount(c.text), c.utf8) << c.text;
        // Walking the whole text by characters copies it byte for byte.
        std::string copy(std::string(c.text).size() + 1, '\0');
        CopyChars(copy.data(), c.text, c.utf8);
        EXPECT_STREQ(copy.c_str(), c.text);
    }
    const char mixed[] = "п|ж";
    EXPECT_EQ(FindChar(mixed, '|'), mixed + 2);
}

TEST_F(Utf8Test, LettersBeyondAsciiFoldAndNameOneWord) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Привет", "привет", true},  {"ПРИВЕТ", "привет", true},  {"ΑΘΗΝΑ", "αθηνα", true},
        {"ÉCOLE", "école", true},    {"Ærø", "ærØ", true},        {"Mix€Ж", "mix€ж", true},
        {"привет", "привед", false}, {"\xC9", "\xC3\xA9", false}, // stray byte 0xC9 is not é
        {"\xC9", "\xC3\x89", false}, {"\xC9x", "\xC9X", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualFolded(c.a, c.b), c.equal) << c.a << " " << c.b;
        if (!c.equal) continue;
        uint32_t a = InternWord(c.a);
        uint32_t b = InternWord(c.b);
        EXPECT_EQ(CanonicalHalf(a), CanonicalHalf(b)) << c.a;
        EXPECT_STREQ(NameOf(ExactHalf(b)), c.b); // each spelling prints as typed
    }
    EXPECT_TRUE(FoldedGreater("яблоко", "Арбуз"));
    EXPECT_FALSE(FoldedGreater("Арбуз", "яблоко"));

    // Single-byte mode folds only ASCII: the spellings stay apart.
    SetCharMode(kSingleByteMode);
    EXPECT_FALSE(EqualFolded("Привет", "привет"));
}

TEST_F(Utf8Test, LowerCaseWordsKeepTheirBucketAcrossModes) {
    uint32_t id = InternWord("привет");
    SetCharMode(kSingleByteMode);
    EXPECT_EQ(FindWord("привет"), id);
    SetCharMode(kUtf8Mode);
    EXPECT_EQ(FindWord("привет"), id);
    EXPECT_EQ(FindWord("ПРИВЕТ"), uint32_t(CanonicalHalf(id)));
}

TEST_F(Utf8Test, ModeNumbersAndTheTwoByteSwitch) {
    EXPECT_EQ(CurrentCharMode(), kUtf8Mode);
    DbcsMode = true; // speakDBCS "true
    EXPECT_EQ(CurrentCharMode(), kTwoByteMode);
    EXPECT_FALSE(InUtf8Mode());
    DbcsMode = false; // speakDBCS "false: back to UTF-8
    EXPECT_EQ(CurrentCharMode(), kUtf8Mode);
    SetCharMode(kSingleByteMode);
    EXPECT_EQ(CurrentCharMode(), kSingleByteMode);
}

TEST(Utf16, RoundTripsKeepEveryByte) {
    struct Case {
        const char* text;
        std::u16string units;
    } cases[] = {
        {"AB", u"AB"},
        {"привет", u"привет"},
        {"Ωμέγα €", u"Ωμέγα €"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"a\xFF"
         "b",
         std::u16string{'a', 0xDCFF, 'b'}}, // a stray byte
        {"\xED\xA0\x80", std::u16string{0xDCED, 0xDCA0, 0xDC80}},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.text), c.units) << c.text;
        EXPECT_EQ(Utf16ToUtf8(c.units.c_str()), c.text) << c.text;
    }
    // A lone surrogate from elsewhere has no UTF-8 form: U+FFFD stands in.
    const char16_t lone[] = {0xD800, 'x', 0xDE00, 0};
    EXPECT_EQ(Utf16ToUtf8(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

} // namespace
} // namespace values::test
