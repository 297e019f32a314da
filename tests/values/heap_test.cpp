/*
 * Checks the heap behind lists and strings by comparing free bytes and free descriptors before and
 * after operations on it. A Cell names its object by a descriptor index, and the descriptor points
 * at a block, which for a list of n elements takes 4 + 12 * n bytes. Clearing the last Cell only
 * makes an object dead; its room comes back with a compaction, a collection or a neighbour that
 * grows over it. Blocks can move then, so the tests read the data pointer again through
 * DescriptorOf. The fixture gives every test fresh values and one value stack.
 */
#include "fixture.h"

#include <vector>

namespace values::test {
namespace {

using HeapTest = ValuesTest;

// Zero references alone would not tell a reclaimed descriptor from a dead object that still waits
// for compaction, so the kind must be Vacant too.
bool IsFree(uint32_t d) {
    return ObjectTable[d].kind == Vacant && ObjectTable[d].refs == 0;
}

TEST_F(HeapTest, FirstValueStackTakes1204BytesAndOneDescriptor) {
    // SetUp has already given main_ a value stack, so the heap is set up again to count from
    // nothing. The stack made below takes 4 + 100 * 12 = 1204 bytes.
    InitValues();
    EXPECT_EQ(SpaceRemaining(), 2300000u);
    EXPECT_EQ(FreeDescriptorCount(), 49999u);
    Process process;
    InitProcess(&process, 0, 0);
    EXPECT_EQ(SpaceRemaining(), 2300000u - 1204u);
    EXPECT_EQ(FreeDescriptorCount(), 49998u);
    EXPECT_EQ(process.valueStackCell.type, List);
    EXPECT_NE(process.valueStackCell.payload, 0u); // entry 0 is never handed out
}

TEST_F(HeapTest, EmptyObjectTakesADescriptorButNoStorage) {
    uint32_t space = SpaceRemaining();
    Cell list{0, 0, 0};
    NewObject(&list, 0, List);
    EXPECT_EQ(SpaceRemaining(), space);
    EXPECT_EQ(DescriptorOf(&list).data, nullptr);
    ResizeObject(list.payload, 10);
    EXPECT_EQ(SpaceRemaining(), space - 124);
    ResizeObject(list.payload, 0);
    EXPECT_EQ(SpaceRemaining(), space - 124); // a hole, counted back by compaction
    Compact();
    EXPECT_EQ(SpaceRemaining(), space);
}

TEST_F(HeapTest, CompactionMovesLiveObjectsAndKeepsTheirContent) {
    Cell dead{0, 0, 0}, live{0, 0, 0};
    NewObject(&dead, 50, List);
    NewObject(&live, 3, List);
    for (int i = 0; i < 3; i++)
        MakeNumber(i + 0.5, &DescriptorOf(&live).data[i]);
    PushValue(&live);
    Cell* before = DescriptorOf(&live).data;
    ClearCell(&dead);
    // dead was made first, so its 4 + 50 * 12 = 604 bytes lie below live, which slides down. The
    // Cells need no change, as they hold the descriptor index and not the address.
    Compact();
    EXPECT_TRUE(IsFree(dead.payload));
    EXPECT_LT(DescriptorOf(&live).data, before);
    // StackBase is a direct address of the value stack's data, so it has to be right again after
    // blocks have moved.
    EXPECT_EQ(StackBase, DescriptorOf(&main_.valueStackCell).data);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(NumberOf(&DescriptorOf(&live).data[i]), i + 0.5);
    EXPECT_EQ(StackBase[0].payload, live.payload);
}

// Builds a chain head -> ... -> tail in which each list holds the only
// reference to the next. `outerFirst` puts the outer lists lower in the arena.
std::vector<uint32_t> MakeChain(Cell* head, int length, bool outerFirst) {
    std::vector<uint32_t> descriptors;
    Cell current{0, 0, 0};
    if (outerFirst) {
        NewObject(head, 1, List);
        descriptors.push_back(head->payload);
        Cell outer{0, 0, 0};
        CopyCell(head, &outer);
        for (int i = 1; i < length; i++) {
            NewObject(&current, 1, List);
            descriptors.push_back(current.payload);
            // The new list is counted twice for now, by current and by this element. The move
            // below drops outer's extra count on the list before it, and after the final clear
            // only head and the elements hold references.
            CopyCell(&current, &DescriptorOf(&outer).data[0]);
            MoveCell(&current, &outer);
        }
        ClearCell(&outer);
    } else {
        for (int i = 0; i < length; i++) {
            Cell next{0, 0, 0};
            NewObject(&next, 1, List);
            descriptors.push_back(next.payload);
            MoveCell(&current, &DescriptorOf(&next).data[0]);
            MoveCell(&next, &current);
        }
        MoveCell(&current, head);
    }
    return descriptors;
}

TEST_F(HeapTest, CollectReclaimsAChainOfDeadListsInEitherOrder) {
    // The two orders differ for a walk up the arena: with the outer lists lower, a list freed
    // through its holder lies ahead of the walk, otherwise behind it.
    for (bool outerFirst : {false, true}) {
        SCOPED_TRACE(outerFirst ? "outer lists first" : "inner lists first");
        uint32_t space = SpaceRemaining();
        uint32_t free = FreeDescriptorCount();
        Cell head{0, 0, 0};
        std::vector<uint32_t> chain = MakeChain(&head, 6, outerFirst);
        ClearCell(&head);
        Collect();
        for (uint32_t d : chain)
            EXPECT_TRUE(IsFree(d));
        EXPECT_EQ(SpaceRemaining(), space);
        EXPECT_EQ(FreeDescriptorCount(), free);
    }
}

// However deep, a dead chain goes in one compaction (its descriptors at
// once, the blocks behind the walk at the next one), so the allocations
// after it do not each have to collect again.
TEST_F(HeapTest, OneCompactionFreesADeadChainOfAnyDepth) {
    for (bool outerFirst : {false, true}) {
        SCOPED_TRACE(outerFirst ? "outer lists first" : "inner lists first");
        uint32_t space = SpaceRemaining();
        uint32_t free = FreeDescriptorCount();
        Cell head{0, 0, 0};
        std::vector<uint32_t> chain = MakeChain(&head, 40000, outerFirst);
        ClearCell(&head);
        Compact();
        EXPECT_EQ(FreeDescriptorCount(), free);
        for (uint32_t d : chain)
            ASSERT_TRUE(IsFree(d));
        Compact();
        EXPECT_EQ(SpaceRemaining(), space);
    }
}

TEST_F(HeapTest, TwoListsThatHoldEachOtherAreNeverFreed) {
    Cell a{0, 0, 0}, b{0, 0, 0};
    NewObject(&a, 1, List);
    NewObject(&b, 1, List);
    CopyCell(&b, &DescriptorOf(&a).data[0]);
    CopyCell(&a, &DescriptorOf(&b).data[0]);
    // After the clears each list is still counted once, by the other's element, so counting cannot
    // tell that they are dead. The indices are saved first, as no Cell outside the two lists holds
    // them afterwards.
    uint32_t da = a.payload, db = b.payload;
    ClearCell(&a);
    ClearCell(&b);
    Collect();
    EXPECT_FALSE(IsFree(da));
    EXPECT_FALSE(IsFree(db));
    EXPECT_EQ(DescriptorOf(&DescriptorOf(&ObjectTable[da].data[0]).data[0]).data,
              ObjectTable[da].data);
}

TEST_F(HeapTest, DescriptorReserveRaisesOutOfSpaceAndKeepsLiveObjects) {
    std::vector<Cell> objects;
    int code = CatchRaise([&] {
        for (;;) {
            Cell cell{0, 0, 0};
            NewObject(&cell, 1, List);
            MakeNumber(double(objects.size()), &DescriptorOf(&cell).data[0]);
            // The plain copy hands the reference over to the vector: cell is not cleared, so the
            // object stays live.
            objects.push_back(cell);
        }
    });
    EXPECT_EQ(code, erroosp);
    // Descriptors run out long before bytes do: 49499 objects of 16 bytes take 791984 of the
    // 2300000.
    EXPECT_EQ(FreeDescriptorCount(), 499u);
    EXPECT_EQ(objects.size(), 49999u - 1u - 499u); // the value stack holds one
    for (size_t i = 0; i < objects.size(); i++) {
        ASSERT_NE(DescriptorOf(&objects[i]).refs, 0);
        ASSERT_EQ(NumberOf(&DescriptorOf(&objects[i]).data[0]), double(i));
    }
    // Under `lock` the reserve may be used, down to the last descriptor.
    LockFlag = true;
    code = CatchRaise([&] {
        for (;;) {
            Cell cell{0, 0, 0};
            NewObject(&cell, 0, List);
            objects.push_back(cell);
        }
    });
    LockFlag = false;
    EXPECT_EQ(code, erroosp);
    EXPECT_EQ(FreeDescriptorCount(), 0u);
    EXPECT_EQ(objects.size(), 49999u - 1u);
}

TEST_F(HeapTest, LargeRequestCompactsFirstWithinTheMargin) {
    Cell filler{0, 0, 0}, dead{0, 0, 0};
    NewObject(&dead, 1000, List);
    uint32_t n = (SpaceRemaining() - 200) / 12;
    NewObject(&filler, n, List);
    ClearCell(&dead);
    uint32_t remaining = SpaceRemaining();
    // 12 * 8 + 100 >= remaining although 12 * 8 + 4 bytes would fit.
    uint32_t want = (remaining - 100 + 11) / 12;
    // The filler leaves 200 bytes, so want is (200 - 100 + 11) / 12 = 9: 108 + 100 = 208 reaches
    // the margin, while the block itself, 108 + 4 = 112, would fit. The request thus compacts
    // because of the margin and not for lack of room, and 200 + 12004 - 112 = 12092 bytes remain.
    ASSERT_GE(12 * want + 100, remaining);
    ASSERT_LT(12 * want + 4, remaining);
    Cell small{0, 0, 0};
    NewObject(&small, want, List);
    EXPECT_TRUE(IsFree(dead.payload));
    EXPECT_EQ(SpaceRemaining(), remaining + 12004 - (12 * want + 4));
}

TEST_F(HeapTest, RequestThatCannotFitRaisesAndLosesNothing) {
    Cell big{0, 0, 0};
    NewObject(&big, 100000, List);
    MakeNumber(7, &DescriptorOf(&big).data[99999]);
    uint32_t free = FreeDescriptorCount();
    Cell more{0, 0, 0};
    // One such list takes 1200004 of the 2298796 bytes left by the value stack, so a second cannot
    // fit even after compaction. The failed request must not keep a descriptor.
    EXPECT_EQ(CatchRaise([&] { NewObject(&more, 100000, List); }), erroosp);
    EXPECT_EQ(FreeDescriptorCount(), free);
    EXPECT_EQ(NumberOf(&DescriptorOf(&big).data[99999]), 7.0);
    EXPECT_EQ(CatchRaise([&] { ResizeObject(big.payload, 200000); }), erroosp);
    EXPECT_EQ(DescriptorOf(&big).size, 100000u);
    EXPECT_EQ(NumberOf(&DescriptorOf(&big).data[99999]), 7.0);
}

TEST_F(HeapTest, ResizeKeepsElementsAndGrowsWithEmptyLists) {
    Cell list{0, 0, 0};
    NewObject(&list, 2, List);
    MakeNumber(1, &DescriptorOf(&list).data[0]);
    MakeNumber(2, &DescriptorOf(&list).data[1]);
    ResizeObject(list.payload, 4);
    EXPECT_EQ(NumberOf(&DescriptorOf(&list).data[1]), 2.0);
    EXPECT_EQ(DescriptorOf(&list).data[3].type, EmptyList);
    ResizeObject(list.payload, 1);
    Compact();
    EXPECT_EQ(NumberOf(&DescriptorOf(&list).data[0]), 1.0);
    EXPECT_EQ(DescriptorOf(&list).size, 1u);
}

TEST_F(HeapTest, GrowingTheNewestObjectTakesOnlyTheAddedRoom) {
    Cell grown{0, 0, 0}, later{0, 0, 0};
    NewObject(&grown, 2, List);
    MakeNumber(1, &DescriptorOf(&grown).data[0]);
    MakeNumber(2, &DescriptorOf(&grown).data[1]);
    uint32_t space = SpaceRemaining() + 28; // before its block of 4 + 2 * 12 bytes
    Cell* data = DescriptorOf(&grown).data;
    ResizeObject(grown.payload, 5);
    EXPECT_EQ(DescriptorOf(&grown).data, data);
    EXPECT_EQ(SpaceRemaining(), space - 64);
    EXPECT_EQ(DescriptorOf(&grown).data[4].type, EmptyList);
    // Another object made since: the grown one moves, leaving a hole.
    NewObject(&later, 1, List);
    MakeNumber(3, &DescriptorOf(&later).data[0]);
    ResizeObject(grown.payload, 6);
    EXPECT_NE(DescriptorOf(&grown).data, data);
    // The blocks taken so far are 64 bytes for the five elements, now a hole, 16 for later and 76
    // for the six elements. The compaction gives back the 64 alone.
    EXPECT_EQ(SpaceRemaining(), space - 64 - 16 - 76);
    Compact();
    EXPECT_EQ(SpaceRemaining(), space - 16 - 76);
    EXPECT_EQ(NumberOf(&DescriptorOf(&grown).data[1]), 2.0);
    EXPECT_EQ(DescriptorOf(&grown).data[5].type, EmptyList);
    EXPECT_EQ(NumberOf(&DescriptorOf(&later).data[0]), 3.0);
}

TEST_F(HeapTest, GrowingOverDeadStringsTakesTheirRoomAndKeepsOthers) {
    Cell grown{0, 0, 0}, piece{0, 0, 0}, held{0, 0, 0};
    NewObject(&grown, 2, List);
    MakeNumber(1, &DescriptorOf(&grown).data[0]);
    Cell* data = DescriptorOf(&grown).data;
    uint32_t space = SpaceRemaining();
    // Two dead Strings after it are given back; the list grows where it lies.
    NewString("ab", 2, &piece);
    uint32_t first = piece.payload;
    ClearCell(&piece);
    NewString("cd", 2, &piece);
    uint32_t second = piece.payload;
    ClearCell(&piece);
    ResizeObject(grown.payload, 4);
    EXPECT_EQ(DescriptorOf(&grown).data, data);
    EXPECT_TRUE(IsFree(first));
    EXPECT_TRUE(IsFree(second));
    // space was read before the two strings were made, so only the two added elements, 24 bytes,
    // may be missing.
    EXPECT_EQ(SpaceRemaining(), space - 24);
    EXPECT_EQ(NumberOf(&DescriptorOf(&grown).data[0]), 1.0);
    EXPECT_EQ(DescriptorOf(&grown).data[3].type, EmptyList);
    // A String still held stays, and so does a dead one that is pinned: the
    // list moves instead.
    NewString("ef", 2, &held);
    ResizeObject(grown.payload, 5);
    EXPECT_NE(DescriptorOf(&grown).data, data);
    EXPECT_STREQ(StringData(&held), "ef");
    data = DescriptorOf(&grown).data;
    NewString("gh", 2, &piece);
    uint32_t pinned = piece.payload;
    // The pin comes before the clear, so there is no moment when the String is dead and
    // unprotected. From the clear on, the pin alone keeps it.
    PinObject(pinned);
    ClearCell(&piece);
    ResizeObject(grown.payload, 6);
    EXPECT_NE(DescriptorOf(&grown).data, data);
    EXPECT_FALSE(IsFree(pinned));
    // A Cell made by hand to read the text; it holds no counted reference and so is not cleared.
    const Cell kept{String, 0, pinned};
    EXPECT_STREQ(StringData(&kept), "gh");
    UnpinObject(pinned);
    EXPECT_EQ(NumberOf(&DescriptorOf(&grown).data[0]), 1.0);
    ClearCell(&held);
    ClearCell(&grown);
}

TEST_F(HeapTest, FreeSpaceListsTheThreeCounts) {
    Cell out{0, 0, 0};
    uint32_t space = SpaceRemaining(), free = FreeDescriptorCount(), records = FreeBindingCount();
    FreeSpaceList(&out); // the counts from before the list is made
    ASSERT_EQ(ListCount(&out), 3);
    // items is a direct address into the arena, which a compaction could make stale, so nothing is
    // allocated between here and the last read.
    Cell* items = SliceData(&out);
    EXPECT_EQ(NumberOf(&items[0]), double(space));
    EXPECT_EQ(NumberOf(&items[1]), double(free));
    EXPECT_EQ(NumberOf(&items[2]), double(records));
}

} // namespace
} // namespace values::test
