// A variable's list or text made longer where it lies: `make "v fput x :v`,
// `make "v lput x :v` and `make "v word :v x` add the piece to the object
// the variable alone holds instead of copying it, as the handler must when
// the object has other holders. No Cell can see the difference.

#include "kernel/engine/internal.h"
#include "kernel/engine/pure.h"
#include "kernel/values/values.h"

#include <cstring>
#include <string>

namespace engine {

using namespace values;

// True when the variable's value can be made longer where it lies by the
// update `op`: an object that no Cell but the `holders` known ones holds, a
// String of more than a word's bytes for `word` (a shorter text is a Word)
// or a List.
bool Updatable(UpdateOp op, const Cell* value, int holders) {
    if (op != kUpdateWord) return value->type == List && DescriptorOf(value).refs == holders;
    if (value->type != String) return false;
    // More than 64 bytes of text need at least 6 elements; then no
    // terminator among the first 65 bytes tells it without measuring all.
    const ObjectDescriptor& d = DescriptorOf(value);
    return d.refs == holders && d.size * kCellBytes > kMaxWordBytes + 1 &&
           !std::memchr(d.data, 0, kMaxWordBytes + 1);
}

bool AddsInPlace(UpdateOp op, const Cell* slot, const Cell* piece, int holders) {
    bool text = piece->type == Word || piece->type == String;
    return DescriptorOf(slot).refs == holders && (op != kUpdateWord || text);
}

bool AddInPlace(UpdateOp op, Cell* slot, Cell* piece) {
    if (op == kUpdateWord) {
        // A String made for the piece just now lies after the variable's:
        // its text is copied and the piece let go first, so that the
        // variable's text may grow over it (the block of a dead String).
        std::string copy;
        const char* tail = WordText(piece); // a Word's lies in the name table
        if (InArena(tail)) tail = copy.assign(tail).c_str();
        size_t added = std::strlen(tail);
        ClearCell(piece);
        return Speculate([&] {
            AppendText(slot, tail, added); // raises only before it changes anything
            return true;
        });
    }
    bool done = Speculate([&] {
        // Each raises only before it changes anything.
        if (op == kUpdateFput)
            PrependElem(piece, slot);
        else
            AppendElem(piece, slot);
        return true;
    });
    ClearCell(piece);
    return done;
}

namespace {

// The binding Cell that `make` stores into for `name` (SetValue): the
// Process's own binding unless it is vacant, else the context's variable;
// nullptr when neither exists yet.
Cell* MadeVariable(const Cell* name) {
    Process* p = CurrentProcess;
    uint32_t r = FindBinding(name, p->slot);
    if (r && BindingTable[r].value.type != Vacant) return &BindingTable[r].value;
    r = FindBinding(name, ~VariableKeyOf(&p->context));
    return r ? &BindingTable[r].value : nullptr;
}

// True when the call whose inputs are the top `inputs` Cells is the value of
// `make`: below its inputs, what its call saved (the caller `make`, its
// count with one input left), then the AfterInput of that input, then the
// name, a word.
bool IsValueOfMake(int inputs) {
    Process* p = CurrentProcess;
    int at = p->top - inputs;
    if (at < 4) return false;
    const Cell& count = StackBase[at - 1];
    const Cell& caller = StackBase[at - 2];
    const Cell& after = StackBase[at - 3];
    if (count.type != RawWord || count.aux != kCallMark || (count.payload & 0xFFFF) != 1 ||
        caller.type != Word || after.type != Number || after.payload != AfterInput ||
        StackBase[at - 4].type != Word)
        return false;
    // `make` as its own call will find it once this value is in.
    Cell found{Nothing, 0, 0};
    LookupProcedure(&caller, &found, ProcedureKeyOf(&p->context));
    bool make = found.type == Primitive && found.aux == 2 && FastOpOf(found.payload) == kFastMake;
    ClearCell(&found);
    return make;
}

} // namespace

bool AddForMake(const Cell& binding) {
    UpdateOp op = UpdateOpOf(binding.payload);
    if (op == kNoUpdate || !IsValueOfMake(2)) return false;
    Process* p = CurrentProcess;
    Cell* input = &StackBase[p->top - (op == kUpdateWord ? 2 : 1)];
    Cell* piece = &StackBase[p->top - (op == kUpdateWord ? 1 : 2)];
    Cell* slot = MadeVariable(&StackBase[p->top - 6]);
    if (!slot || !SameCells(slot, input, 1)) return false;
    // The variable and this input hold the object, and WorkCell1 where the
    // input was a colon word (the call's end replaces it at once); nothing
    // else.
    int holders = WorkCell1.type == slot->type && WorkCell1.payload == slot->payload ? 3 : 2;
    if (!Updatable(op, slot, holders) || !AddsInPlace(op, slot, piece, holders)) return false;
    Cell added = *piece; // AddInPlace releases its own hold
    Retain(&added);
    if (!AddInPlace(op, slot, &added)) return false;
    // What the handler leaves: its inputs popped, the value in ResultCell.
    for (int i = 0; i < 2; i++) {
        Cell dropped{0, 0, 0};
        PopValue(&dropped);
        ClearCell(&dropped);
    }
    CopyCell(slot, &ResultCell);
    return true;
}

} // namespace engine
