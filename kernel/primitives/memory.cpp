// Raw memory: blocks from the general-purpose allocator, loads and stores at
// machine addresses, texts in and out of memory; and a look at the kernel's
// own storage. Addresses are pointer-width numbers and are trusted, apart
// from the null page (RequireAddress).
#include "kernel/primitives/support.h"
#include "kernel/primitives/vocabulary.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace primitives {

using namespace values;

namespace {

template <class T> T* At(intptr_t address) {
    RequireAddress(address);
    return reinterpret_cast<T*>(address);
}

void OutputAddress(const void* address) {
    OutputNumber(double(reinterpret_cast<uintptr_t>(address)));
}

// Space.

void Recycle() {
    Collect();
    OutputNothing();
}

void Space() {
    OutputNumber(SpaceRemaining());
}

void FreeSpace() {
    FreeSpaceList(&ResultCell);
}

// Allocator blocks. A negative size is refused by the allocator: 0.
void Malloc() {
    int32_t size = PopInteger();
    OutputAddress(size < 0 ? nullptr : std::malloc(size_t(size)));
}

// The handle of a memory block (`openwritehandle`, `filetoglobal`) frees the
// block where the platform says Logo code frees blocks this way.
void Free() {
    intptr_t address = PopAddress();
    if (platform::FreedByFree(uintptr_t(address)))
        platform::GlobalFreeBlock(uintptr_t(address));
    else
        std::free(reinterpret_cast<void*>(address));
    OutputNothing();
}

// Copies with memmove, so overlapping ranges are copied correctly too.
void MemCpy() {
    int32_t count = PopInteger();
    intptr_t source = PopAddress();
    intptr_t destination = PopAddress();
    if (count > 0) std::memmove(At<char>(destination), At<char>(source), size_t(count));
    OutputNothing();
}

void MemSet() {
    int32_t count = PopInteger();
    int32_t value = PopInteger();
    intptr_t address = PopAddress();
    if (count > 0) std::memset(At<char>(address), value & 0xFF, size_t(count));
    OutputNothing();
}

// Only CR LF pairs and tabs survive among the control characters; every
// other control byte becomes 127.
void ReplaceChars() {
    int32_t length = PopInteger();
    intptr_t address = PopAddress();
    if (length <= 0) {
        OutputNothing();
        return;
    }
    auto* bytes = At<uint8_t>(address);
    for (int32_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        if (b >= 32 || b == 9) continue;
        if (b == 10 && i > 0 && bytes[i - 1] == 13) continue;
        if (b == 13 && i + 1 < length && bytes[i + 1] == 10) continue;
        bytes[i] = 127;
    }
    OutputNothing();
}

void RemoveLf() {
    int32_t length = PopInteger();
    intptr_t address = PopAddress();
    int32_t kept = 0;
    if (length > 0) {
        auto* bytes = At<uint8_t>(address);
        for (int32_t i = 0; i < length; i++)
            if (bytes[i] != 10) bytes[kept++] = bytes[i];
    }
    OutputNumber(kept);
}

// Stores and loads, unaligned as the machine allows.

template <class T> void Store(intptr_t address, T value) {
    std::memcpy(At<char>(address), &value, sizeof value);
}
template <class T> T Load(intptr_t address) {
    T value;
    std::memcpy(&value, At<char>(address), sizeof value);
    return value;
}

void Dd() {
    double value = PopNumber();
    Store(PopAddress(), value);
    OutputNothing();
}
void Ed() {
    OutputNumber(Load<double>(PopAddress()));
}
void Dl() {
    int32_t value = PopInteger();
    Store(PopAddress(), value);
    OutputNothing();
}
void El() {
    OutputNumber(Load<int32_t>(PopAddress()));
}
// Machine words: pointers and handles in structures native code reads.
void Dp() {
    intptr_t value = PopAddress();
    Store(PopAddress(), value);
    OutputNothing();
}
void Ep() {
    OutputNumber(double(Load<intptr_t>(PopAddress())));
}
void Dw() {
    auto value = uint16_t(PopInteger());
    Store(PopAddress(), value);
    OutputNothing();
}
void Ew() {
    OutputNumber(Load<uint16_t>(PopAddress()));
}
void Db() {
    auto value = uint8_t(PopInteger());
    Store(PopAddress(), value);
    OutputNothing();
}
void Eb() {
    OutputNumber(Load<uint8_t>(PopAddress()));
}

// The text of a value with its terminator; the empty list stores an empty
// text, and a value with no text is refused.
void Ds() {
    Held value;
    PopHeld(value);
    uint32_t type = value.cell.type;
    bool text = type == EmptyList || (type >= Number && type <= String);
    if (!text) RaiseWith(errdnl, &value.cell);
    TextForm form;
    FormText(&value.cell, &form);
    intptr_t address = PopAddress();
    std::memcpy(At<char>(address), form.text, std::strlen(form.text) + 1);
    OutputNothing();
}

void Es() {
    intptr_t address = PopAddress();
    MakeStringValue(At<const char>(address), &ResultCell);
}

// Exactly `length` bytes, zeros included: the text reads up to the first
// zero, the storage holds them all.
void Esl() {
    int32_t length = PopInteger();
    intptr_t address = PopAddress();
    if (length < 0) {
        MakeNumber(length, &ResultCell);
        RaiseError(errdnl);
    }
    std::string bytes;
    if (length > 0) bytes.assign(At<const char>(address), size_t(length));
    Held made;
    NewTextObject(&made.cell, uint32_t(length));
    std::memcpy(StringData(&made.cell), bytes.data(), bytes.size());
    MoveCell(&made.cell, &ResultCell);
}

// Texts and values inside the kernel.

// A String's address holds only until the next allocation: storage moves.
void StringAddr() {
    Held value;
    PopHeld(value);
    switch (value.cell.type) {
    case Word:
    case String: OutputAddress(WordText(&value.cell)); return;
    case Number:
    case Boolean:
    case QuotedWord:
    case ColonWord: OutputAddress(ToTextPointer(&value.cell)); return;
    default: RaiseWith(errdnl, &value.cell);
    }
}

void StrLen() {
    Held value;
    PopHeld(value);
    bool text = value.cell.type == Word || value.cell.type == String;
    OutputNumber(text ? double(std::strlen(WordText(&value.cell))) : 0);
}

void Type() {
    Held value;
    PopHeld(value);
    OutputNumber(value.cell.type);
}

void Offset() {
    Held value;
    PopHeld(value);
    OutputNumber(int32_t(value.cell.payload));
}

void Sym() {
    MakeCell(Word, 0, uint32_t(PopInteger()), &ResultCell);
}

// The name table keeps each bucket's names end to end in one block; `hash`
// outputs the address of a machine word holding bucket n's block address.
const char* BucketBlocks[kNameBuckets];

void Hash() {
    int32_t n = PopIntRange(0, kNameBuckets - 1);
    BucketBlocks[n] = NameOf(uint16_t(256 + n)); // the bucket's first name
    OutputAddress(&BucketBlocks[n]);
}

constexpr PrimitiveEntry kEntries[] = {
    {"recycle", Kind::Fixed, 0, Recycle, nullptr},
    {"space", Kind::Fixed, 0, Space, nullptr},
    {"freespace", Kind::Fixed, 0, FreeSpace, nullptr},
    {"malloc", Kind::Fixed, 1, Malloc, nullptr},
    {"memcpy", Kind::Fixed, 3, MemCpy, nullptr},
    {"memset", Kind::Fixed, 3, MemSet, nullptr},
    {"replacchars", Kind::Fixed, 2, ReplaceChars, nullptr},
    {"removelf", Kind::Fixed, 2, RemoveLf, nullptr},
    {"free", Kind::Fixed, 1, Free, nullptr},
    {"sym", Kind::Fixed, 1, Sym, nullptr},
    {"offset", Kind::Fixed, 1, Offset, nullptr},
    {"type", Kind::Fixed, 1, Type, nullptr},
    {"hash", Kind::Fixed, 1, Hash, nullptr},
    {"dd", Kind::Fixed, 2, Dd, nullptr},
    {"ed", Kind::Fixed, 1, Ed, nullptr},
    {"dl", Kind::Fixed, 2, Dl, nullptr},
    {"el", Kind::Fixed, 1, El, nullptr},
    {"dp", Kind::Fixed, 2, Dp, nullptr},
    {"ep", Kind::Fixed, 1, Ep, nullptr},
    {"dw", Kind::Fixed, 2, Dw, nullptr},
    {"ew", Kind::Fixed, 1, Ew, nullptr},
    {"db", Kind::Fixed, 2, Db, nullptr},
    {"eb", Kind::Fixed, 1, Eb, nullptr},
    {"ds", Kind::Fixed, 2, Ds, nullptr},
    {"es", Kind::Fixed, 1, Es, nullptr},
    {"esl", Kind::Fixed, 2, Esl, nullptr},
    {"strlen", Kind::Fixed, 1, StrLen, nullptr},
    {"stringaddr", Kind::Fixed, 1, StringAddr, nullptr},
};

} // namespace

PrimitiveTable MemoryPrimitives() {
    return {kEntries, int(sizeof kEntries / sizeof kEntries[0])};
}

} // namespace primitives
