/*
 * Checks the typed pops that fetch arguments from the current process's value stack. A case pushes
 * its Cells with PushValue and calls one pop, which converts what it takes or raises a code that
 * CatchRaise returns. Several tests also check where the refused value is left: in ResultCell,
 * WorkCell1 or WorkCell2, depending on the pop.
 */
#include "fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace values::test {
namespace {

using PopsTest = ValuesTest;

TEST_F(PopsTest, NumbersAnglesAndRanges) {
    struct {
        Cell input;
        double angle;
    } angles[] = {{Num(-30), 330}, {Num(720), 0}, {Num(359.5), 359.5}, {W("90"), 90}};
    for (auto& c : angles) {
        // Angles are brought into the range from 0 up to but not including 360: -30 + 360 = 330
        // and 720 - 2 * 360 = 0. Fractions are kept and numeric words accepted.
        PushValue(&c.input);
        EXPECT_EQ(PopAngle(), c.angle);
    }
    Cell half = Num(0.5), almostTwo = Num(1.9), word = W("abc");
    PushValue(&almostTwo);
    EXPECT_EQ(PopIntRange(1, 65535), 1);
    PushValue(&half);
    EXPECT_EQ(CatchRaise([] { PopIntRange(1, 65535); }), errdnl);
    EXPECT_TRUE(Identical(&ResultCell, &half));
    PushValue(&word);
    EXPECT_EQ(CatchRaise([] { PopNumber(); }), errdnl);
    EXPECT_TRUE(Identical(&ResultCell, &word));
    // NaN fails every ordered comparison, so checking only for below 0 or above 10 would let it
    // pass.
    Cell nan = Num(std::nan(""));
    PushValue(&nan);
    EXPECT_EQ(CatchRaise([] { PopIntRange(0, 10); }), errdnl);
}

TEST_F(PopsTest, IntegersAndAddressesTruncateTowardZero) {
    struct {
        double v;
        int32_t integer;
    } cases[] = {{-2.7, -2}, {2.7, 2}, {4294967295.0, -1}, {2147483648.0, INT32_MIN}};
    for (auto& c : cases) {
        Cell n = Num(c.v);
        // Above the int32_t range the low 32 bits are kept: 4294967295 is 0xFFFFFFFF, hence -1,
        // and 2^31 becomes INT32_MIN. Converting such a double straight to int32_t is undefined in
        // C++.
        PushValue(&n);
        EXPECT_EQ(PopInteger(), c.integer) << c.v;
    }
    double address = 140737488355327.0; // 2^47 - 1: a user-space address
    // Doubles of this size are 1/64 apart, so the 0.9 survives as a fraction and must be cut off,
    // not rounded up to 2^47.
    Cell n = Num(address + 0.9);
    PushValue(&n);
    if (sizeof(intptr_t) == 8)
        EXPECT_EQ(PopAddress(), intptr_t(140737488355327LL));
    else
        PopAddress();
}

TEST_F(PopsTest, TruthValues) {
    const char* accepted[] = {"TRUE", "False", "true", "fALSE"};
    int expected[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        Cell w = W(accepted[i]);
        PushValue(&w);
        EXPECT_EQ(PopBool(), expected[i]) << accepted[i];
    }
    Cell b{Boolean, 0, 1};
    PushValue(&b);
    EXPECT_EQ(PopBool(), 1);
    Cell maybe = W("maybe");
    PushValue(&maybe);
    EXPECT_EQ(CatchRaise([] { PopBool(); }), errtf);
    EXPECT_EQ(Text(WorkCell2), "maybe");
}

TEST_F(PopsTest, TextsWordsAndLists) {
    Cell n = Num(42), out{0, 0, 0};
    PushValue(&n);
    PopText(&out);
    EXPECT_EQ(Text(out), "42");
    Cell empty = W("");
    PushValue(&empty);
    EXPECT_EQ(CatchRaise([&] { PopText(&out); }), errdnl);
    PushValue(&empty);
    EXPECT_EQ(CatchRaise([&] { PopNonEmpty(&out); }), errdnl);
    Cell words{0, 0, 0};
    NewTextObject(&words, 3);
    std::strcpy(StringData(&words), "a b");
    PushValue(&words);
    // PopList splits a text into a list of words, while PopListOnly below refuses the same text.
    PopList(&out);
    ASSERT_EQ(ListCount(&out), 2);
    EXPECT_EQ(Text(SliceData(&out)[0]), "a");
    EXPECT_EQ(Text(SliceData(&out)[1]), "b");
    PushValue(&words);
    EXPECT_EQ(CatchRaise([&] { PopListOnly(&out); }), errdnl);
    Cell hello = W("hello");
    PushValue(&hello);
    EXPECT_STREQ(PopTextPointer(), "hello");
    Cell unknown = Num(98765.25);
    PushValue(&unknown);
    // PopKnownWord takes only text that is already a word. PopWord makes the word if needed, so it
    // has to be tried second.
    EXPECT_EQ(CatchRaise([&] { PopKnownWord(&out); }), errdnl);
    PushValue(&unknown);
    PopWord(&out);
    EXPECT_EQ(out.type, Word);
    ClearCell(&out);
}

TEST_F(PopsTest, BodyAndControlNeedsTwoControlElements) {
    Cell control{0, 0, 0}, body{0, 0, 0};
    MakeList({W("i"), Num(3)}, &control);
    MakeList({W("print")}, &body);
    PushValue(&control);
    PushValue(&body);
    // The body is on top of the stack and ends in ResultCell, the control list in WorkCell2. A
    // refused control list is left in WorkCell2 too.
    PopBodyAndControl();
    EXPECT_EQ(ListCount(&ResultCell), 1);
    EXPECT_EQ(ListCount(&WorkCell2), 2);
    Cell shortControl{0, 0, 0};
    MakeList({W("i")}, &shortControl);
    PushValue(&shortControl);
    PushValue(&body);
    EXPECT_EQ(CatchRaise([] { PopBodyAndControl(); }), errdnlr2);
    EXPECT_TRUE(Identical(&WorkCell2, &shortControl));
}

TEST_F(PopsTest, NamespacesByName) {
    Cell name = W("turtle");
    int32_t id = NewNamespace(&name, &main_.context);
    Cell spelled = W("TURTLE"), out{0, 0, 0};
    PushValue(&spelled);
    PopNamespace(&out);
    EXPECT_EQ(out.type, Number);
    // The id is given in both fields of the Cell.
    EXPECT_EQ(int32_t(out.aux), id);
    EXPECT_EQ(int32_t(out.payload), id);
    Cell nobody = W("nobody");
    PushValue(&nobody);
    EXPECT_EQ(CatchRaise([&] { PopNamespace(&out); }), errdnlr1);
    EXPECT_TRUE(Identical(&WorkCell1, &nobody));
}

} // namespace
} // namespace values::test
