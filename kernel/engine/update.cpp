// A variable's list or text made longer where it lies: `make "v fput x :v`,
// `make "v lput x :v` and `make "v word :v x` add the piece to the object
// the variable alone holds instead of copying it, as the handler must when
// the object has other holders. No Cell can see the difference.

#include "kernel/engine/pure.h"
#include "kernel/values/values.h"

#include <cstring>

namespace engine {

using namespace values;

// True when the variable's value can be made longer where it lies by the
// update `op`: an object that no other Cell holds, a String of more than a
// word's bytes for `word` (a shorter text is a Word) or a List.
bool Updatable(UpdateOp op, const Cell* value) {
    if (op != kUpdateWord) return value->type == List && DescriptorOf(value).refs == 1;
    if (value->type != String) return false;
    // More than 64 bytes of text need at least 6 elements; then no
    // terminator among the first 65 bytes tells it without measuring all.
    const ObjectDescriptor& d = DescriptorOf(value);
    return d.refs == 1 && d.size * kCellBytes > kMaxWordBytes + 1 &&
           !std::memchr(d.data, 0, kMaxWordBytes + 1);
}

bool AddsInPlace(UpdateOp op, const Cell* slot, const Cell* piece) {
    bool text = piece->type == Word || piece->type == String;
    return DescriptorOf(slot).refs == 1 && (op != kUpdateWord || text);
}

bool AddInPlace(UpdateOp op, Cell* slot, Cell* piece) {
    bool done = Speculate([&] {
        // Each raises only before it changes anything.
        if (op == kUpdateWord)
            AppendText(slot, piece);
        else if (op == kUpdateFput)
            PrependElem(piece, slot);
        else
            AppendElem(piece, slot);
        return true;
    });
    ClearCell(piece);
    return done;
}

} // namespace engine
