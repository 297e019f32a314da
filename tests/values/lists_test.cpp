/*
 * Checks lists, texts and equality on Cells. A list Cell is a slice: `payload` names a shared,
 * counted object and `aux` is the index of the first remaining element, so a copied Cell can
 * advance while others still see the whole list. Taking the last element turns the Cell into
 * EmptyList, which holds no reference. A refused conversion raises a code, which CatchRaise
 * returns to the test.
 */
#include "fixture.h"

#include <cstring>
#include <string>

namespace values::test {
namespace {

using ListsTest = ValuesTest;

TEST_F(ListsTest, NextElemConsumesTheListCell) {
    Cell list{0, 0, 0}, copy{0, 0, 0}, out{0, 0, 0};
    MakeList({Num(1), Num(2)}, &list);
    CopyCell(&list, &copy);
    NextElem(&copy, &out);
    EXPECT_EQ(NumberOf(&out), 1.0);
    EXPECT_EQ(ListCount(&copy), 1);
    NextElem(&copy, &out);
    EXPECT_EQ(NumberOf(&out), 2.0);
    EXPECT_EQ(copy.type, EmptyList); // taking the last element empties the Cell
    // Taking from an empty list is allowed and gives an empty list. `copy` gave up its reference
    // when it emptied, so the count below is back to 1.
    NextElem(&copy, &out);
    EXPECT_EQ(out.type, EmptyList);
    EXPECT_EQ(ListCount(&list), 2);
    EXPECT_EQ(DescriptorOf(&list).refs, 1);
}

TEST_F(ListsTest, AppendTakeAndInsert) {
    Cell a{0, 0, 0}, b{0, 0, 0};
    MakeList({Num(1), Num(2), Num(3)}, &a);
    AppendSlice(&a, &a); // appending a list to itself doubles it
    EXPECT_EQ(ListCount(&a), 6);
    Cell src{0, 0, 0};
    CopyCell(&a, &src);
    // From 1 2 3 1 2 3 the first four go to `b`, so its element 3 is the second 1, and `src` keeps
    // 2 3.
    TakeInto(&src, &b, 4);
    EXPECT_EQ(ListCount(&b), 4);
    EXPECT_EQ(ListCount(&src), 2);
    EXPECT_EQ(NumberOf(&SliceData(&b)[3]), 1.0);
    // Inserting at 0 into a rest of a list gives one more element than it had.
    Cell rest{0, 0, 0}, out{0, 0, 0}, first{0, 0, 0};
    CopyCell(&a, &rest);
    NextElem(&rest, &first);
    Cell x = W("x");
    // `rest` is the slice 2 3 1 2 3, so the result is x 2 3 1 2 3. The count has to come from the
    // slice's five elements, not from the six of `a`.
    InsertAt(&x, &rest, &out, 0);
    ASSERT_EQ(ListCount(&out), 6);
    EXPECT_TRUE(Identical(&SliceData(&out)[0], &x));
    EXPECT_EQ(NumberOf(&SliceData(&out)[1]), 2.0);
    InsertAt(&x, &rest, &rest, 5); // into itself, at the end
    EXPECT_EQ(ListCount(&rest), 6);
    EXPECT_TRUE(Identical(&SliceData(&rest)[5], &x));
}

TEST_F(ListsTest, RemoveElemAtReleasesAndNormalizes) {
    Cell inner{0, 0, 0}, list{0, 0, 0};
    NewObject(&inner, 1, List);
    MakeList({inner}, &list);
    // One reference comes from `inner` and one from the list's element.
    EXPECT_EQ(DescriptorOf(&inner).refs, 2);
    RemoveElemAt(&list, 0);
    EXPECT_EQ(DescriptorOf(&inner).refs, 1);
    EXPECT_EQ(list.type, EmptyList);
    MakeList({Num(1), Num(2), Num(3)}, &list);
    RemoveElemAt(&list, 1);
    ASSERT_EQ(ListCount(&list), 2);
    EXPECT_EQ(NumberOf(&SliceData(&list)[1]), 3.0);
}

TEST_F(ListsTest, IndexOfAndIsEmpty) {
    Cell list{0, 0, 0};
    MakeList({W("a"), W("B"), Num(3)}, &list);
    Cell b = W("b"), three = W("3"), missing = W("z");
    Cell walk{0, 0, 0};
    CopyCell(&list, &walk);
    // Positions count from 1, leaving 0 for not found. Matching ignores case and lets the word 3
    // find the number 3. `walk` is copied afresh so that each search begins at the first element.
    EXPECT_EQ(IndexOf(&b, &walk), 2);
    CopyCell(&list, &walk);
    EXPECT_EQ(IndexOf(&three, &walk), 3);
    CopyCell(&list, &walk);
    EXPECT_EQ(IndexOf(&missing, &walk), 0);
    Cell empty = W("");
    EXPECT_TRUE(IsEmpty(&empty));
    EXPECT_FALSE(IsEmpty(&b));
    Cell rest{0, 0, 0}, out{0, 0, 0};
    MakeList({Num(1)}, &rest);
    // Start index 1 in a one-element list leaves nothing, so IsEmpty has to look at the position
    // and not just at the type.
    rest.aux = 1; // a slice with nothing left
    EXPECT_TRUE(IsEmpty(&rest));
    rest.aux = 0;
    ClearCell(&out);
}

TEST_F(ListsTest, TextsUpTo64BytesAreWordsLongerOnesStrings) {
    std::string w64(64, 'w'), w65(65, 'w');
    Cell a{0, 0, 0}, b{0, 0, 0};
    MakeText(Word, w64.c_str(), &a);
    MakeText(Word, w65.c_str(), &b);
    EXPECT_EQ(a.type, Word);
    EXPECT_EQ(b.type, String);
    // Text is stored in units of 12 bytes: 65 / 12 + 1 = 6 units, or 72 bytes, which hold the text
    // and its terminator.
    EXPECT_EQ(DescriptorOf(&b).size, 65u / 12 + 1);
    EXPECT_EQ(Text(b), w65);
    EXPECT_EQ(CatchRaise([&] { ToWord(&b); }), errdnl);
    EXPECT_TRUE(Identical(&ResultCell, &b));
    // A String made from the text of another String survives the move.
    Cell c{0, 0, 0};
    MakeText(Word, StringData(&b), &c);
    EXPECT_EQ(Text(c), w65);
}

TEST_F(ListsTest, ConversionsToWordsAndTexts) {
    Cell n = Num(2.5);
    ToWord(&n);
    EXPECT_EQ(n.type, Word);
    EXPECT_EQ(Text(n), "2.5");
    Cell q{QuotedWord, 0, InternWord("abc")};
    ToText(&q);
    EXPECT_EQ(q.type, String);
    EXPECT_EQ(Text(q), "\"abc");
    // AsWord finds only words that exist, adding a new capitalisation.
    Cell unknown = Num(12345.5);
    EXPECT_FALSE(AsWord(&unknown));
    EXPECT_EQ(unknown.type, Number);
    InternWord("Mixed");
    Cell other{0, 0, 0};
    NewTextObject(&other, 5);
    std::memcpy(StringData(&other), "MIXED", 6);
    EXPECT_TRUE(AsWord(&other));
    EXPECT_EQ(Text(other), "MIXED");
    EXPECT_EQ(CanonicalHalf(other.payload), CanonicalHalf(InternWord("mixed")));
    // ToKnownWord gives a Word only for an exact spelling already interned.
    NewTextObject(&other, 5);
    std::memcpy(StringData(&other), "Mixed", 6);
    ToKnownWord(&other);
    EXPECT_EQ(ResultCell.type, Word);
    std::memcpy(StringData(&other), "MiXeD", 6);
    ToKnownWord(&other);
    EXPECT_EQ(ResultCell.type, String);
    Cell list{0, 0, 0};
    EXPECT_EQ(CatchRaise([&] { RequireText(&list); }), errdnl);
    Cell word = W("hello");
    CharAt(&word, 1, &other);
    EXPECT_EQ(Text(other), "e");
}

struct EqualCase {
    const char* name;
    Cell a, b;
    bool equal;
};

// Numbers are equal within a small tolerance: at 3 a difference of 1e-13 passes and 1e-9 does not.
// The 70-letter texts are over the 64-byte word limit, so they are Strings and cannot be matched
// by word id.
TEST_F(ListsTest, EqualComparesNumbersTextsAndTruth) {
    Cell s64{0, 0, 0};
    MakeText(Word, std::string(70, 'x').c_str(), &s64);
    Cell s64upper{0, 0, 0};
    MakeText(Word, std::string(70, 'X').c_str(), &s64upper);
    EqualCase cases[] = {
        {"0.1+0.2 and 0.3", Num(0.1 + 0.2), Num(0.3), true},
        {"3 and the word 3", Num(3), W("3"), true},
        {"3 and 3.0000000000001", Num(3), Num(3.0000000000001), true},
        {"3 and 3.000000001", Num(3), Num(3.000000001), false},
        {"2 and 3", Num(2), Num(3), false},
        {"ABC and abc", W("ABC"), W("abc"), true},
        {"long strings by case", s64, s64upper, true},
        {"TRUE and true", W("TRUE"), Cell{Boolean, 0, 1}, true},
        {"false and true", W("false"), W("true"), false},
        {"word and list", W("a"), Cell{0, 0, 0}, false},
        {"quoted and word", Cell{QuotedWord, 0, InternWord("a")}, W("a"), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(Equal(&c.a, &c.b), c.equal) << c.name;
    Cell abc = W("ABC"), lower = W("abc");
    // While this is set, case matters. It is shared state, so it is cleared again afterwards.
    ExactFlag = true;
    EXPECT_FALSE(Equal(&abc, &lower));
    ExactFlag = false;
}

TEST_F(ListsTest, EqualListsCompareElementwise) {
    Cell a{0, 0, 0}, b{0, 0, 0}, c{0, 0, 0}, inner1{0, 0, 0}, inner2{0, 0, 0};
    MakeList({W("x")}, &inner1);
    MakeList({W("X")}, &inner2);
    MakeList({Num(1), inner1}, &a);
    MakeList({W("1"), inner2}, &b);
    MakeList({Num(1)}, &c);
    // Elements are compared by the same rules at each depth: the number 1 with the word 1, then x
    // with X in the inner lists.
    EXPECT_TRUE(Equal(&a, &b));
    EXPECT_FALSE(Equal(&a, &c));
    Cell empty{0, 0, 0};
    EXPECT_TRUE(Equal(&empty, &empty));
    EXPECT_FALSE(Equal(&empty, &c));
}

} // namespace
} // namespace values::test
