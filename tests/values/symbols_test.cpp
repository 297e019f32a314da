#include "fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace values::test {
namespace {

using SymbolsTest = ValuesTest;

TEST_F(SymbolsTest, CapitalisationsShareTheCanonicalHalfAndKeepTheirSpelling) {
    uint32_t foo = InternWord("Foo");
    uint32_t lower = InternWord("foo");
    uint32_t upper = InternWord("FOO");
    EXPECT_EQ(ExactHalf(foo), CanonicalHalf(foo));
    EXPECT_EQ(CanonicalHalf(lower), CanonicalHalf(foo));
    EXPECT_EQ(CanonicalHalf(upper), CanonicalHalf(foo));
    EXPECT_NE(ExactHalf(lower), ExactHalf(foo));
    EXPECT_NE(ExactHalf(upper), ExactHalf(lower));
    EXPECT_STREQ(NameOf(ExactHalf(foo)), "Foo");
    EXPECT_STREQ(NameOf(ExactHalf(lower)), "foo");
    EXPECT_STREQ(NameOf(ExactHalf(upper)), "FOO");
    EXPECT_EQ(InternWord("foo"), lower);
    // For a spelling not yet interned, FindWord gives the canonical half alone, with a zero exact
    // half. A name unknown in any spelling gives a value below 256.
    EXPECT_EQ(FindWord("fOO"), uint32_t(CanonicalHalf(foo))); // only another spelling
    EXPECT_LT(FindWord("never seen"), 256u);
}

// Exact lookups remember one-character texts that are not interned; a new
// name or a changed case table must be seen at once.
TEST_F(SymbolsTest, ExactLookupsSeeNewNamesAndChangedFolds) {
    EXPECT_EQ(FindExactWord("~"), 0u);
    EXPECT_EQ(FindExactWord("~"), 0u);
    uint32_t tilde = InternWord("~");
    EXPECT_EQ(FindExactWord("~"), tilde);
    EXPECT_EQ(FindExactWord("Foo"), 0u);
    EXPECT_EQ(FindExactWord("Foo"), InternWord("Foo"));

    // "^" interned while it folds elsewhere lies in another bucket. Each
    // change of the fold table stands for a raw memory write into it, which
    // moves WriteEpoch.
    uint32_t fold = FoldTable[uint8_t('^')];
    FoldTable[uint8_t('^')] = fold + 1;
    WriteEpoch++;
    uint32_t caret = InternWord("^");
    FoldTable[uint8_t('^')] = fold;
    WriteEpoch++;
    EXPECT_EQ(FindExactWord("^"), 0u);
    FoldTable[uint8_t('^')] = fold + 1;
    WriteEpoch++;
    EXPECT_EQ(FindExactWord("^"), caret);
    FoldTable[uint8_t('^')] = fold;
    WriteEpoch++;
}

TEST_F(SymbolsTest, EmptyTextAndBarNamesIntern) {
    uint32_t empty = InternWord("");
    EXPECT_GE(empty, 65536u);
    EXPECT_STREQ(NameOf(ExactHalf(empty)), "");
    EXPECT_EQ(empty, WellKnown[kEmptyWordSlot]);
    uint32_t bar = InternWord("|x");
    uint32_t after = InternWord("y|");
    EXPECT_STREQ(NameOf(ExactHalf(bar)), "|x");
    EXPECT_EQ(InternWord("|x"), bar);
    EXPECT_EQ(InternWord("y|"), after);
}

TEST_F(SymbolsTest, HighIndexLocatorsResolveAndAFullBucketIsRefused) {
    // Four lower-case letters in pairs of fixed sum: every name falls in one bucket.
    std::vector<uint32_t> ids;
    uint32_t bucket = 0;
    int code = CatchRaise([&] {
        // Round 0 gives azaz, round 1 byaz and round 27 byby: a + z equals b + y, so the sums
        // agree, while i % 26 and i / 26 keep the names distinct.
        for (int i = 0; i < 300; i++) {
            char name[8] = {0};
            int a = 'a' + i % 26, b = 'a' + 'z' - a;
            int c = 'a' + i / 26, d = 'a' + 'z' - c;
            name[0] = char(a), name[1] = char(b), name[2] = char(c), name[3] = char(d);
            uint32_t id = InternWord(name);
            if (ids.empty()) bucket = id % 256;
            ASSERT_EQ(id % 256, bucket);
            ids.push_back(id);
        }
    });
    // A canonical half has 16 bits, 8 of them the bucket, so one bucket can tell at most 256 words
    // apart and 300 must fail.
    EXPECT_EQ(code, erroosp);
    ASSERT_GE(ids.size(), 128u);
    for (size_t i = 0; i < ids.size(); i++) {
        uint16_t exact = ExactHalf(ids[i]);
        ASSERT_EQ(FindWord(NameOf(exact)), ids[i]);
    }
    // Shows that the loop above covered locators with the top bit set, which would turn negative
    // in a signed 16-bit type.
    EXPECT_GE(ExactHalf(ids.back()), 0x8000);
}

TEST_F(SymbolsTest, FoldedComparisons) {
    EXPECT_TRUE(EqualFolded("ABC", "abc"));
    EXPECT_FALSE(EqualFolded("ab", "abc"));
    EXPECT_TRUE(PrefixEqualFolded("ABx", "aby", 2));
    EXPECT_TRUE(PrefixEqualFolded("a", "b", 0));
    EXPECT_FALSE(PrefixEqualFolded("ABx", "aby", 3));
    struct {
        const char *a, *b;
        bool greater;
    } cases[] = {{"abc", "ABD", false},
                 {"abd", "ABC", true},
                 {"ab", "abc", false},
                 {"abc", "ab", true},
                 {"abc", "ABC", false}};
    // The comparison is strict: equal texts are not greater, and neither is a text that the other
    // one begins with.
    for (auto& c : cases)
        EXPECT_EQ(FoldedGreater(c.a, c.b), c.greater) << c.a << " " << c.b;
}

TEST_F(SymbolsTest, TwoByteCharacters) {
    const char fullWidthOne[] = "\x82\x50";
    const char fullWidthA[] = "\x82\x60";
    EXPECT_EQ(CharCount(fullWidthOne), 2); // DBCS off: two bytes, two characters
    DbcsMode = true;
    EXPECT_EQ(CharCount(fullWidthOne), 1);
    // This full-width digit folds to its ASCII form, so both must also share a bucket for lookups
    // to agree. The full-width A has no such fold.
    EXPECT_TRUE(EqualFolded(fullWidthOne, "1"));
    EXPECT_EQ(InternWord(fullWidthOne) % 256, InternWord("1") % 256);
    EXPECT_FALSE(EqualFolded(fullWidthA, "A"));
    EXPECT_FALSE(EqualFolded(fullWidthA, "a"));
    // A lead byte followed by an ASCII byte is one character; FindChar steps over it.
    const char mixed[] = "\x81|a|";
    // 0x81 and the first bar form one character, so the match is the second bar, at byte 3.
    EXPECT_EQ(FindChar(mixed, '|'), mixed + 3);
    // A lead byte at the very end never steps past the terminator.
    const char tail[] = "ab\x81";
    EXPECT_EQ(CharCount(tail), 3);
    char copy[8] = {0};
    CopyChars(copy, "\x82\x50x", 1);
    EXPECT_STREQ(copy, "\x82\x50");
    DbcsMode = false;
}

// A lookup made in one character mode is not answered again in another,
// where the text falls into another bucket (the mode is set directly, as
// `speakdbcs` sets it).
TEST_F(SymbolsTest, ALookupIsMadeAgainInAnotherCharacterMode) {
    const char fullWidthA[] = "\x82\x60";
    uint32_t single = FindWord(fullWidthA);
    DbcsMode = true;
    uint32_t twoByte = FindWord(fullWidthA);
    InternWord("qq"); // a change of the table: every lookup is made again
    EXPECT_EQ(FindWord(fullWidthA), twoByte);
    EXPECT_NE(twoByte, single);
    DbcsMode = false;
    EXPECT_EQ(FindWord(fullWidthA), single);
}

TEST_F(SymbolsTest, WellKnownWordsAndTheTextOfWordLikeCells) {
    EXPECT_STREQ(NameOf(ExactHalf(WellKnown[kTrueSlot])), "true");
    // The word true fills two slots, so an id does not tell which slot it came from.
    EXPECT_EQ(WellKnown[kTrueSlot + 3], WellKnown[kTrueSlot]);
    EXPECT_STREQ(NameOf(ExactHalf(WellKnown[kDotPrimSlot])), ".prim");
    EXPECT_STREQ(NameOf(ExactHalf(WellKnown[kCloseParenSlot])), ")");
    Cell t{Boolean, 0, 1}, f{Boolean, 0, 0};
    EXPECT_STREQ(WordText(&t), "true");
    EXPECT_STREQ(WordText(&f), "false");
    Cell pointer{0, 0, 0};
    MakeTextPointer("raw", &pointer);
    EXPECT_STREQ(WordText(&pointer), "raw");
    EXPECT_EQ(FoldTable['A'], uint32_t('a'));
    EXPECT_EQ(FoldTable['z'], uint32_t('z'));
}

} // namespace
} // namespace values::test
