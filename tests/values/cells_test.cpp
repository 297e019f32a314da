/*
 * Tests the reference counts of Cells, the value stack and the raising of errors. A Cell that
 * refers to an object counts as one reference: copying adds one, moving passes it on, and clearing
 * or overwriting gives it up. The stack lives in a counted object of its own, so its base pointer
 * has to follow that object when it is resized.
 */
#include "fixture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace values::test {
namespace {

using CellsTest = ValuesTest;

int16_t Refs(const Cell& cell) {
    return DescriptorOf(&cell).refs;
}

TEST_F(CellsTest, ZeroCellIsTheEmptyListAndUncounted) {
    Cell zero{0, 0, 0};
    EXPECT_EQ(zero.type, EmptyList);
    EXPECT_TRUE(IsEmpty(&zero));
    EXPECT_EQ(ListCount(&zero), 0);
    ClearCell(&zero); // releasing an uncounted Cell does nothing
}

TEST_F(CellsTest, CopyMoveAndClearKeepCountsRight) {
    Cell a{0, 0, 0}, b{0, 0, 0};
    NewObject(&a, 2, List);
    EXPECT_EQ(Refs(a), 1);
    // Copying a Cell onto itself must leave the count at 1; releasing the target first could free
    // the object that is about to be copied.
    CopyCell(&a, &a);
    EXPECT_EQ(Refs(a), 1);
    CopyCell(&a, &b);
    EXPECT_EQ(Refs(a), 2);
    Cell c{0, 0, 0};
    MoveCell(&b, &c);
    EXPECT_EQ(Refs(a), 2);
    EXPECT_EQ(b.type, 0u);
    EXPECT_EQ(b.aux, 0u);
    EXPECT_EQ(b.payload, 0u);
    ClearCell(&c);
    EXPECT_EQ(Refs(a), 1);
    MakeNumber(1.5, &a); // overwriting releases
    EXPECT_EQ(ObjectTable[c.payload].refs, 0);
}

TEST_F(CellsTest, NumbersKeepAllSixtyFourBits) {
    double values[] = {-0.0, std::numeric_limits<double>::quiet_NaN(), 1e308, 5e-324};
    for (double v : values) {
        Cell a = Num(v), b{0, 0, 0};
        CopyCell(&a, &b);
        double back = NumberOf(&b);
        // Compares bytes because == would reject a NaN that was kept intact and accept 0.0 in
        // place of -0.0.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    }
}

TEST_F(CellsTest, PopValueMovesTheReferenceAndLeavesAStaleSlot) {
    Cell list{0, 0, 0};
    NewObject(&list, 1, List);
    PushValue(&list);
    EXPECT_EQ(Refs(list), 2);
    Cell out{0, 0, 0};
    PopValue(&out);
    // The count stays at 2 because the stack's reference passed to out.
    EXPECT_EQ(Refs(list), 2);
    EXPECT_EQ(main_.top, 0);
    EXPECT_EQ(StackBase[0].type, 0u);
    EXPECT_EQ(StackBase[0].payload, list.payload); // stale, no longer counted
}

TEST_F(CellsTest, EnsureStackGrowsByExactlyOneHundredWhenNeeded) {
    main_.top = 70; // top + 30 == capacity: no growth
    EnsureStack();
    EXPECT_EQ(StackCapacity(), 100);
    // 71 + 30 is 101, one more than the capacity, so another hundred slots are added.
    main_.top = 71;
    EnsureStack();
    EXPECT_EQ(StackCapacity(), 200);
    EXPECT_EQ(StackBase, DescriptorOf(&main_.valueStackCell).data);
    main_.top = 0;
}

TEST_F(CellsTest, EnsureStackRaisesOutOfSpacePastThirtyThousandSlots) {
    ResizeObject(main_.valueStackCell.payload, 30100);
    // Needed after resizing the object directly, so that StackBase points at its current data.
    ReloadStackBase();
    main_.top = 30000;
    EXPECT_EQ(CatchRaise([] { EnsureStack(); }), 0);
    // 30001 + 30 still fits into the 30100 slots, so the error comes from the limit on top and not
    // from a lack of room.
    main_.top = 30001;
    EXPECT_EQ(CatchRaise([] { EnsureStack(); }), erroosp);
    EXPECT_EQ(LastErrorCode, erroosp);
    main_.top = 0;
}

TEST_F(CellsTest, RaiseGoesThroughTheInstalledFormatter) {
    // The formatter may replace the code: both the raised code and LastErrorCode are the one it
    // returns.
    SetRaiseFormatter([](int code) { return code == errdnl ? errstop : code; });
    EXPECT_EQ(CatchRaise([] { RaiseError(errdnl); }), errstop);
    EXPECT_EQ(LastErrorCode, errstop);
    SetRaiseFormatter(nullptr);
    EXPECT_STREQ(ErrorKeys[erroosp], "erroosp");
    EXPECT_STREQ(ErrorKeys[strco], "strco");
}

TEST_F(CellsTest, NormalizeListFreesAnEmptyObjectAtOnce) {
    uint32_t free = FreeDescriptorCount();
    Cell list{0, 0, 0};
    NewObject(&list, 0, List);
    EXPECT_EQ(FreeDescriptorCount(), free - 1);
    NormalizeList(&list);
    EXPECT_EQ(list.type, EmptyList);
    EXPECT_EQ(FreeDescriptorCount(), free);
}

TEST_F(CellsTest, ReferenceCountSaturatesInsteadOfWrapping) {
    Cell list{0, 0, 0};
    NewObject(&list, 1, List);
    // The count is read as unsigned 16 bits. The first Retain reaches 65535 and the second would
    // wrap to 0, so the count stays pinned there, and Release no longer lowers it.
    ObjectTable[list.payload].refs = int16_t(-2); // 65534 references
    Retain(&list);
    Retain(&list);
    EXPECT_EQ(ObjectTable[list.payload].refs, kPinnedRefs);
    Release(&list);
    EXPECT_EQ(ObjectTable[list.payload].refs, kPinnedRefs);
}

} // namespace
} // namespace values::test
