#include "kernel/values/heap.h"

#include "kernel/values/bindings.h"
#include "kernel/values/errors.h"
#include "kernel/values/process.h"
#include "kernel/values/words.h"

#include <cstring>
#include <vector>

namespace values {

ObjectDescriptor ObjectTable[kObjectTableSize];
uint64_t WriteEpoch = 1;
bool AnalysedObjects[kObjectTableSize];

namespace {

// The arena is an array of 32-bit words: every block starts on a 4-byte
// boundary and a block's first word is its descriptor's index (0 for a hole).
constexpr uint32_t kArenaWords = kHeapArenaBytes / 4;
static_assert(kHeapArenaBytes % 4 == 0);
uint32_t Arena[kArenaWords];

uint32_t BumpWord;  // first word not yet handed out
uint32_t Remaining; // bytes from the bump pointer to the end
uint32_t FreeCount;
uint32_t Cursor;

// Pinned descriptors; a native call pins at most 15 and calls nest at most
// as deep as the Engine does.
constexpr int kPinCapacity = 1024;
uint32_t Pinned[kPinCapacity];
int PinnedCount;

bool IsPinned(uint32_t index) {
    for (int i = 0; i < PinnedCount; i++)
        if (Pinned[i] == index) return true;
    return false;
}

uint32_t BlockBytes(uint32_t n) {
    return kCellBytes * n + kBlockHeaderBytes;
}

void NextCursor() {
    Cursor = Cursor == kObjectTableSize - 1 ? 1 : Cursor + 1;
}

// Objects whose count a dead object's elements brought to zero. They are
// freed in the same pass, wherever their blocks lie, so that a dead chain of
// any depth goes in one compaction: freed one level per pass, a deep chain
// would keep the descriptors short and make every allocation collect.
std::vector<uint32_t> Dying;

// Releases the elements of a dead list object; those it held last are dying.
void ReleaseElements(const ObjectDescriptor& d) {
    if (d.kind != List && d.kind != ColonList) return;
    for (uint32_t i = 0; i < d.size; i++) {
        Cell& element = d.data[i];
        bool last = IsCounted(element.type) && ObjectTable[element.payload].refs == 1;
        uint32_t index = element.payload;
        ClearCell(&element);
        if (last) Dying.push_back(index);
    }
}

// A dying object's block becomes a hole where it lies: one the walk has yet
// to reach is skipped and counted when it gets there, one behind it (moved
// down already) goes at the next compaction.
void FreeDying() {
    while (!Dying.empty()) {
        uint32_t index = Dying.back();
        Dying.pop_back();
        ObjectDescriptor& d = ObjectTable[index];
        if (d.kind == Vacant || d.refs != 0) continue;
        ReleaseElements(d);
        if (d.data) {
            uint32_t* block = reinterpret_cast<uint32_t*>(d.data) - 1;
            block[0] = 0;
            block[1] = BlockBytes(d.size);
        }
        FreeDescriptor(index);
    }
}

// Releases the elements of a dead list object, then returns its descriptor;
// the objects that were only its own go with it.
void FreeDeadObject(uint32_t index) {
    ReleaseElements(ObjectTable[index]);
    FreeDescriptor(index);
    FreeDying();
}

// Objects without storage have no block, so compaction never meets them;
// a dead one is returned to the pool here.
void SweepStoragelessObjects() {
    for (uint32_t i = 1; i < kObjectTableSize; i++) {
        ObjectDescriptor& d = ObjectTable[i];
        if (d.kind != Vacant && d.refs == 0 && d.size == 0) FreeDescriptor(i);
    }
}

} // namespace

bool InArena(const void* p) {
    auto* bytes = static_cast<const uint8_t*>(p);
    auto* start = reinterpret_cast<const uint8_t*>(Arena);
    return bytes >= start && bytes < start + kHeapArenaBytes;
}

void PinObject(uint32_t index) {
    if (PinnedCount == kPinCapacity) RaiseError(erroosp);
    Pinned[PinnedCount++] = index;
}

void UnpinObject(uint32_t index) {
    for (int i = PinnedCount - 1; i >= 0; i--)
        if (Pinned[i] == index) {
            Pinned[i] = Pinned[--PinnedCount];
            return;
        }
}

void InitHeap() {
    PinnedCount = 0;
    std::memset(Arena, 0, sizeof Arena);
    for (ObjectDescriptor& d : ObjectTable)
        d = ObjectDescriptor{nullptr, int16_t(Vacant), 0, 0};
    BumpWord = 0;
    Remaining = kHeapArenaBytes;
    FreeCount = kObjectTableSize - 1;
    Cursor = 1;
}

namespace {

struct HeapState {
    std::vector<uint32_t> arena; // the words below the bump pointer
    std::vector<ObjectDescriptor> table;
    uint32_t remaining, freeCount, cursor;
} Saved;

} // namespace

void SaveHeapState() {
    Saved.arena.assign(Arena, Arena + BumpWord);
    Saved.table.assign(ObjectTable, ObjectTable + kObjectTableSize);
    Saved.remaining = Remaining;
    Saved.freeCount = FreeCount;
    Saved.cursor = Cursor;
}

// Above the bump pointer the arena is all zero (a new block's elements are
// zero): only the words below it, and those handed out since, change.
void RestoreHeapState() {
    uint32_t saved = uint32_t(Saved.arena.size());
    if (BumpWord > saved) std::memset(&Arena[saved], 0, (BumpWord - saved) * 4);
    std::memcpy(Arena, Saved.arena.data(), saved * 4);
    std::memcpy(ObjectTable, Saved.table.data(), sizeof ObjectTable);
    BumpWord = saved;
    Remaining = Saved.remaining;
    FreeCount = Saved.freeCount;
    Cursor = Saved.cursor;
    PinnedCount = 0;
    WriteEpoch++; // every object may hold other elements now
}

void FreeDescriptor(uint32_t index) {
    NoteObjectWrite(index);
    ForgetAppendedLength(index);
    AnalysedObjects[index] = false;
    ObjectTable[index] = ObjectDescriptor{nullptr, int16_t(Vacant), 0, 0};
    FreeCount++;
}

uint32_t AllocDescriptor() {
    if ((FreeCount < kDescriptorReserve && !LockFlag) || FreeCount == 0) {
        Collect();
        if (FreeCount < kDescriptorReserve && !LockFlag) RaiseError(erroosp);
    }
    for (uint32_t probe = 0; probe < kObjectTableSize - 1; probe++) {
        if (ObjectTable[Cursor].kind == Vacant) {
            FreeCount--;
            return Cursor;
        }
        NextCursor();
    }
    RaiseError(erroosp);
}

uint32_t* AllocBlock(uint32_t n) {
    uint64_t bytes = uint64_t(kCellBytes) * n;
    if (bytes + kAllocMargin >= Remaining) {
        if (bytes > kHeapArenaBytes) RaiseError(erroosp);
        MakeRoom(uint32_t(bytes) + kMakeRoomSlack);
    }
    uint32_t* block = &Arena[BumpWord];
    BumpWord += BlockBytes(n) / 4;
    Remaining -= BlockBytes(n);
    return block;
}

void MakeRoom(uint32_t x) {
    uint32_t before = Remaining;
    Compact();
    while (!(uint64_t(x) + kMakeRoomSlack < Remaining)) {
        if (Remaining == before) RaiseError(erroosp);
        before = Remaining;
        Compact();
    }
}

void NewObject(Cell* cell, uint32_t n, uint32_t kind) {
    uint32_t index = AllocDescriptor();
    ClearCell(cell);
    ObjectDescriptor& d = ObjectTable[index];
    if (n > 0) {
        uint32_t* block;
        try {
            block = AllocBlock(n);
        } catch (const RaisedError&) {
            FreeCount++; // the descriptor was never taken
            throw;
        }
        block[0] = index;
        d.data = reinterpret_cast<Cell*>(block + 1);
    } else {
        d.data = nullptr;
    }
    d.refs = 1;
    d.kind = int16_t(kind);
    d.size = n;
    *cell = Cell{kind, 0, index};
}

namespace {

// Gives back the blocks from word `from` up to the bump pointer, as a
// compaction would, when each is a hole or the block of a dead String (no
// Cell holds it, nor is it pinned) and there are not many (a text grows by
// a Cell at a time, so the pieces of a dozen appends lie there): the bump pointer
// moves back to `from`. A text built up piece by piece, each piece a String
// made after it, then still grows where it lies. False, with nothing
// changed, otherwise.
bool ReclaimTail(uint32_t from) {
    constexpr int kMostBlocks = 64;
    uint32_t word = from;
    for (int blocks = 0; word < BumpWord; blocks++) {
        uint32_t index = Arena[word];
        if (blocks == kMostBlocks) return false;
        if (index == 0) {
            word += Arena[word + 1] / 4;
            continue;
        }
        const ObjectDescriptor& d = ObjectTable[index];
        if (d.refs != 0 || d.kind != String || (PinnedCount > 0 && IsPinned(index))) return false;
        word += BlockBytes(d.size) / 4;
    }
    for (word = from; word < BumpWord;) {
        uint32_t index = Arena[word];
        uint32_t bytes = index == 0 ? Arena[word + 1] : BlockBytes(ObjectTable[index].size);
        if (index != 0) FreeDescriptor(index); // a String has no elements to release
        Remaining += bytes;
        word += bytes / 4;
    }
    std::memset(&Arena[from], 0, (BumpWord - from) * 4); // as above the bump pointer
    BumpWord = from;
    return true;
}

// Grows the block of an object that ends at the bump pointer, or before
// blocks ReclaimTail gives back, where it lies, when the arena has room for
// the added elements: they are zero, as a new block's are. False when it
// cannot.
bool GrowLastBlock(ObjectDescriptor& d, uint32_t n) {
    if (!d.data || n < d.size || uint64_t(kCellBytes) * n > kHeapArenaBytes) return false;
    uint32_t* block = reinterpret_cast<uint32_t*>(d.data) - 1;
    uint32_t end = uint32_t(block - Arena) + BlockBytes(d.size) / 4;
    if (end != BumpWord && !ReclaimTail(end)) return false;
    uint32_t added = BlockBytes(n) - BlockBytes(d.size);
    if (uint64_t(added) + kAllocMargin >= Remaining) return false;
    BumpWord += added / 4;
    Remaining -= added;
    d.size = n;
    return true;
}

} // namespace

void ResizeObject(uint32_t index, uint32_t n) {
    uint32_t oldSize = ObjectTable[index].size;
    if (n == oldSize) return;
    NoteObjectWrite(index);
    // An object grown just after it was made, or grown again (a text or a
    // list built up piece by piece), need not be copied.
    if (GrowLastBlock(ObjectTable[index], n)) return;
    if (n > 0) {
        uint32_t* block = AllocBlock(n); // may compact: read data only after it
        ObjectDescriptor& d = ObjectTable[index];
        if (oldSize == 0) {
            block[0] = index;
        } else {
            uint32_t kept = n < oldSize ? n : oldSize;
            std::memcpy(block, reinterpret_cast<uint32_t*>(d.data) - 1, BlockBytes(kept));
        }
        uint32_t* old = d.data ? reinterpret_cast<uint32_t*>(d.data) - 1 : nullptr;
        d.data = reinterpret_cast<Cell*>(block + 1);
        d.size = n;
        if (old) {
            old[0] = 0;
            old[1] = BlockBytes(oldSize);
        }
    } else {
        ObjectDescriptor& d = ObjectTable[index];
        uint32_t* old = reinterpret_cast<uint32_t*>(d.data) - 1;
        d.data = nullptr;
        d.size = 0;
        old[0] = 0;
        old[1] = BlockBytes(oldSize);
    }
}

void Compact() {
    uint32_t src = 0;
    uint32_t dst = 0;
    uint32_t end = BumpWord;
    while (src < end) {
        uint32_t index = Arena[src];
        if (index == 0) { // a hole
            uint32_t len = Arena[src + 1];
            Remaining += len;
            src += len / 4;
            continue;
        }
        ObjectDescriptor& d = ObjectTable[index];
        uint32_t len = BlockBytes(d.size);
        if (d.refs != 0) {
            if (dst != src && PinnedCount > 0 && IsPinned(index)) {
                // The block stays; the gap before it becomes a hole (blocks
                // are at least 16 bytes, so it holds the hole's length).
                Arena[dst] = 0;
                Arena[dst + 1] = (src - dst) * 4;
                Remaining -= (src - dst) * 4;
                dst = src;
            }
            if (dst != src) std::memmove(&Arena[dst], &Arena[src], len);
            d.data = reinterpret_cast<Cell*>(&Arena[dst + 1]);
            dst += len / 4;
        } else {
            FreeDeadObject(index);
            Remaining += len;
        }
        src += len / 4;
    }
    std::memset(&Arena[dst], 0, (end - dst) * 4);
    BumpWord = dst;
    ReloadStackBase();
}

void Collect() {
    for (int pass = 0; pass < kMaxCollectPasses; pass++) {
        uint32_t before = Remaining;
        Compact();
        if (Remaining == before) break;
    }
    SweepStoragelessObjects();
}

uint32_t SpaceRemaining() {
    return Remaining;
}
uint32_t FreeDescriptorCount() {
    return FreeCount;
}

void FreeSpaceList(Cell* out) {
    uint32_t counts[3] = {Remaining, FreeCount, FreeBindingCount()};
    Cell list{0, 0, 0};
    NewObject(&list, 3, List);
    for (int i = 0; i < 3; i++)
        MakeNumber(counts[i], &DescriptorOf(&list).data[i]);
    MoveCell(&list, out);
}

} // namespace values
