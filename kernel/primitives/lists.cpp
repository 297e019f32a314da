// Taking apart, building and searching lists and words. A non-empty list is
// a slice of a shared element array: butfirst shares it, every other builder
// makes a new object, and setitem and setnth store into it in place.
#include "kernel/primitives/support.h"
#include "kernel/primitives/texts.h"
#include "kernel/primitives/vocabulary.h"

#include <algorithm>
#include <cstring>

namespace primitives {

using namespace values;

namespace {

bool IsList(const Cell* cell) {
    return cell->type == List || cell->type == EmptyList;
}

// A slice moved past its object's end is the empty list.
void NormalizeSlice(Cell* list) {
    if (list->type == List && list->aux >= DescriptorOf(list).size) ClearCell(list);
}

// A new list of `n` elements (EmptyList for none); the slots are EmptyList.
void NewList(int n, Cell* out) {
    if (n > kMaxListElements) RaiseError(erroosp);
    if (n <= 0) {
        ClearCell(out);
        return;
    }
    NewObject(out, uint32_t(n), List);
}

// Element i of a slice; the pointer is good until the next allocation.
Cell* ElementAt(const Cell* list, int i) {
    return &SliceData(list)[i];
}

// The position (from 0) of the first element Equal to value, or -1.
int FindElement(const Cell* value, const Cell* list) {
    int n = ListCount(list);
    for (int i = 0; i < n; i++)
        if (Equal(value, ElementAt(list, i))) return i;
    return -1;
}

// A new list of the elements of `list` without the one at `skip` (from 0).
void CopyWithout(const Cell* list, int skip, Cell* out) {
    int n = ListCount(list);
    Held made;
    NewList(n - 1, &made.cell);
    if (n > 1) {
        const Cell* from = SliceData(list);
        Cell* to = SliceData(&made.cell);
        CopyElements(from, to, skip);
        CopyElements(from + skip + 1, to + skip, n - skip - 1);
    }
    MoveCell(&made.cell, out);
}

void First() {
    Held thing;
    PopNonEmpty(&thing.cell);
    if (thing.cell.type == List)
        CopyCell(ElementAt(&thing.cell, 0), &ResultCell);
    else
        OutputCharacter(&thing.cell, 0);
}

void Last() {
    Held thing;
    PopNonEmpty(&thing.cell);
    if (thing.cell.type == List)
        CopyCell(ElementAt(&thing.cell, ListCount(&thing.cell) - 1), &ResultCell);
    else
        OutputCharacterAt(LastCharStart(WordText(&thing.cell)));
}

void ButFirst() {
    Held thing;
    PopNonEmpty(&thing.cell);
    if (thing.cell.type == List) {
        thing.cell.aux++; // the slice moves on; the object is shared
        NormalizeSlice(&thing.cell);
        MoveCell(&thing.cell, &ResultCell);
        return;
    }
    const char* text = WordText(&thing.cell);
    size_t skipped = size_t(CharStep(text) - text);
    OutputWordPart(&thing.cell, skipped, TextLength(text + skipped));
}

void ButLast() {
    Held thing;
    PopNonEmpty(&thing.cell);
    if (thing.cell.type == List) {
        int n = ListCount(&thing.cell) - 1;
        Held made;
        NewList(n, &made.cell);
        if (n > 0) CopyElements(SliceData(&thing.cell), SliceData(&made.cell), n);
        MoveCell(&made.cell, &ResultCell);
        return;
    }
    const char* text = WordText(&thing.cell);
    OutputWordPart(&thing.cell, 0, size_t(LastCharStart(text) - text));
}

// A new list: the elements of `list` with `thing` placed before position
// `at` (from 0).
void InsertInto(const Cell* thing, const Cell* list, int at, Cell* out) {
    int n = ListCount(list);
    Held made;
    NewList(n + 1, &made.cell);
    Cell* to = SliceData(&made.cell);
    if (n > 0) {
        const Cell* from = SliceData(list);
        CopyElements(from, to, at);
        CopyElements(from + at, to + at + 1, n - at);
    }
    CopyCell(thing, &to[at]);
    MoveCell(&made.cell, out);
}

void Fput() {
    Held list, thing;
    PopListOnly(&list.cell);
    PopHeld(thing);
    if (list.cell.type == List && DescriptorOf(&list.cell).refs == 1) {
        PrependElem(&thing.cell, &list.cell);
        MoveCell(&list.cell, &ResultCell);
    } else {
        InsertInto(&thing.cell, &list.cell, 0, &ResultCell);
    }
}

void Lput() {
    Held list, thing;
    PopListOnly(&list.cell);
    PopHeld(thing);
    InsertInto(&thing.cell, &list.cell, ListCount(&list.cell), &ResultCell);
}

// Count of elements or characters of a thing popped with PopNonEmpty.
int CountOf(const Cell* thing) {
    return thing->type == List ? ListCount(thing) : CharCountOf(thing);
}

void OutputPart(const Cell* thing, int i) {
    if (thing->type == List)
        CopyCell(ElementAt(thing, i), &ResultCell);
    else
        OutputCharacter(thing, i);
}

void Item() {
    Held thing;
    PopNonEmpty(&thing.cell);
    int32_t n = PopIntRange(1, INT32_MAX);
    if (n > CountOf(&thing.cell)) RaiseWith(errtfi, &thing.cell);
    OutputPart(&thing.cell, n - 1);
}

void Nth() {
    Held thing;
    PopNonEmpty(&thing.cell);
    int32_t n = PopIntRange(0, CountOf(&thing.cell) - 1);
    OutputPart(&thing.cell, n);
}

// Stores value as element `index` (from 0) of the list's slice, in place;
// index = count appends first. Any other index outside the list, and the
// empty list, which has no object to store into, are refused as input.
void StoreInPlace(int32_t index) {
    Held value, list;
    PopHeld(value);
    PopListOnly(&list.cell);
    int32_t n = PopIntRange(0, 65535);
    int32_t at = n - index;
    int count = ListCount(&list.cell);
    if (list.cell.type != List || at < 0 || at > count) {
        MakeNumber(n, &ResultCell);
        RaiseError(errdnl);
    }
    if (at == count) AppendElem(&value.cell, &list.cell);
    NoteObjectWrite(list.cell.payload);
    CopyCell(&value.cell, ElementAt(&list.cell, at));
    OutputNothing();
}

void SetItem() {
    StoreInPlace(1);
}
void SetNth() {
    StoreInPlace(0);
}

void InsertItem() {
    Held thing, list;
    PopHeld(thing);
    PopListOnly(&list.cell);
    int32_t n = PopIntRange(1, 65535);
    if (n > ListCount(&list.cell)) RaiseError(errinf);
    InsertInto(&thing.cell, &list.cell, n - 1, &ResultCell);
}

void RemoveItemPos() {
    Held list;
    PopListOnly(&list.cell);
    int32_t n = PopIntRange(1, 65535);
    if (n > ListCount(&list.cell)) RaiseError(errinf);
    CopyWithout(&list.cell, n - 1, &ResultCell);
}

void RemoveItem() {
    Held list, thing;
    PopListOnly(&list.cell);
    PopHeld(thing);
    int at = FindElement(&thing.cell, &list.cell);
    if (at < 0) RaiseError(errinf);
    CopyWithout(&list.cell, at, &ResultCell);
}

void ItemPos() {
    Held list, thing;
    PopListOnly(&list.cell);
    PopHeld(thing);
    OutputNumber(FindElement(&thing.cell, &list.cell) + 1);
}

// Whether `part` occurs in `whole`, characters compared case-folded.
bool ContainsFolded(const char* whole, const char* part) {
    int m = CharCount(part);
    if (m == 1) { // one character, the common case: one fold each
        uint32_t c = FoldChar(part);
        for (const char* p = whole; *p; p = CharStep(p))
            if (FoldChar(p) == c) return true;
        return false;
    }
    int n = CharCount(whole);
    if (m == 0) return true;
    for (int start = 0; start + m <= n; start++) {
        if (PrefixEqualFolded(whole, part, m)) return true;
        whole = CharStep(whole);
    }
    return false;
}

void MemberP() {
    Held where, thing;
    PopHeld(where);
    PopHeld(thing);
    if (IsList(&where.cell)) {
        OutputTruth(FindElement(&thing.cell, &where.cell) >= 0);
        return;
    }
    if (IsList(&thing.cell)) RaiseWith(errdnlr1, &thing.cell);
    TextForm whole, part;
    FormText(&where.cell, &whole);
    FormText(&thing.cell, &part);
    OutputTruth(ContainsFolded(whole.text, part.text));
}

void Reverse() {
    Held list;
    PopListOnly(&list.cell);
    int n = ListCount(&list.cell);
    Held made;
    NewList(n, &made.cell);
    for (int i = 0; i < n; i++)
        CopyCell(ElementAt(&list.cell, n - 1 - i), ElementAt(&made.cell, i));
    MoveCell(&made.cell, &ResultCell);
}

void CopyList() {
    Held list;
    PopListOnly(&list.cell);
    int n = ListCount(&list.cell);
    Held made;
    NewList(n, &made.cell);
    if (n > 0) CopyElements(SliceData(&list.cell), SliceData(&made.cell), n);
    MoveCell(&made.cell, &ResultCell);
}

void Count() {
    Held thing;
    PopHeld(thing);
    if (IsList(&thing.cell)) {
        OutputNumber(ListCount(&thing.cell));
        return;
    }
    if (thing.cell.type == Word || thing.cell.type == String) {
        OutputNumber(CharCountOf(&thing.cell));
        return;
    }
    TextForm form;
    FormText(&thing.cell, &form);
    OutputNumber(CharCount(form.text));
}

void EmptyP() {
    Held thing;
    PopHeld(thing);
    OutputTruth(IsEmpty(&thing.cell));
}

void WordP() {
    Held thing;
    PopHeld(thing);
    OutputTruth(!IsList(&thing.cell));
}

void ListP() {
    Held thing;
    PopHeld(thing);
    OutputTruth(IsList(&thing.cell));
}

// The variadic builders read their inputs in place on the value stack, the
// first written deepest, and pop them all at the end.
Cell* InputSlot(int inputs, int i) {
    return &StackBase[CurrentProcess->top - inputs + i];
}

void DropInputs(int inputs) {
    Cell dropped{0, 0, 0};
    for (int i = 0; i < inputs; i++)
        PopValue(&dropped);
    ClearCell(&dropped);
}

void Sentence(int count) {
    int n = InputsOf(count);
    int total = 0;
    for (int i = 0; i < n; i++) {
        const Cell* input = InputSlot(n, i);
        total += input->type == List ? ListCount(input) : input->type == EmptyList ? 0 : 1;
    }
    Held made;
    NewList(total, &made.cell); // may move the stack: slots are read again below
    int at = 0;
    for (int i = 0; i < n; i++) {
        const Cell* input = InputSlot(n, i);
        if (input->type == List) {
            int k = ListCount(input);
            CopyElements(SliceData(input), ElementAt(&made.cell, at), k);
            at += k;
        } else if (input->type != EmptyList) {
            CopyCell(input, ElementAt(&made.cell, at++));
        }
    }
    DropInputs(n);
    MoveCell(&made.cell, &ResultCell);
}

void ListOf(int count) {
    int n = InputsOf(count);
    Held made;
    NewList(n, &made.cell);
    for (int i = 0; i < n; i++)
        CopyCell(InputSlot(n, i), ElementAt(&made.cell, i));
    DropInputs(n);
    MoveCell(&made.cell, &ResultCell);
}

void MakeList() {
    int32_t n = PopIntRange(0, 65535);
    NewList(n, &ResultCell);
}

constexpr PrimitiveEntry kEntries[] = {
    {"se", Kind::Variadic, 2, nullptr, Sentence},
    {"sentence", Kind::Variadic, 2, nullptr, Sentence},
    {"list", Kind::Variadic, 2, nullptr, ListOf},
    {"makelist", Kind::Fixed, 1, MakeList, nullptr},
    {"copylist", Kind::Fixed, 1, CopyList, nullptr},
    {"removeitempos", Kind::Fixed, 2, RemoveItemPos, nullptr},
    {"insertitem", Kind::Fixed, 3, InsertItem, nullptr},
    {"removeitem", Kind::Fixed, 2, RemoveItem, nullptr},
    {"itempos", Kind::Fixed, 2, ItemPos, nullptr},
    {"member?", Kind::Fixed, 2, MemberP, nullptr},
    {"reverse", Kind::Fixed, 1, Reverse, nullptr},
    {"setitem", Kind::Fixed, 3, SetItem, nullptr},
    {"setnth", Kind::Fixed, 3, SetNth, nullptr},
    {"word?", Kind::Fixed, 1, WordP, nullptr},
    {"list?", Kind::Fixed, 1, ListP, nullptr},
    {"first", Kind::Fixed, 1, First, nullptr},
    {"last", Kind::Fixed, 1, Last, nullptr},
    {"butfirst", Kind::Fixed, 1, ButFirst, nullptr},
    {"bf", Kind::Fixed, 1, ButFirst, nullptr},
    {"butlast", Kind::Fixed, 1, ButLast, nullptr},
    {"bl", Kind::Fixed, 1, ButLast, nullptr},
    {"fput", Kind::Fixed, 2, Fput, nullptr},
    {"lput", Kind::Fixed, 2, Lput, nullptr},
    {"item", Kind::Fixed, 2, Item, nullptr},
    {"nth", Kind::Fixed, 2, Nth, nullptr},
    {"count", Kind::Fixed, 1, Count, nullptr},
    {"empty?", Kind::Fixed, 1, EmptyP, nullptr},
};

} // namespace

PrimitiveTable ListPrimitives() {
    return {kEntries, int(sizeof kEntries / sizeof kEntries[0])};
}

} // namespace primitives
