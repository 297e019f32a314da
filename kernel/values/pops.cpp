#include "kernel/values/pops.h"

#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/lists.h"
#include "kernel/values/process.h"
#include "kernel/values/symbols.h"
#include "kernel/values/textforms.h"
#include "kernel/values/words.h"

#include <cmath>
#include <string>

namespace values {

namespace {

// Leaves the offending value where the message of `code` shows it, then raises.
[[noreturn]] void InputError(int code, const Cell* value) {
    Cell* shown = code == errdnl ? &ResultCell : code == errdnlr1 ? &WorkCell1 : &WorkCell2;
    CopyCell(value, shown);
    RaiseError(code);
}

constexpr double kTwoPow63 = 9223372036854775808.0;

// Truncates toward zero to 64 bits; values beyond that range (and NaN) give
// the most negative number, as the processor's conversion does.
int64_t TruncateTo64(double v) {
    if (!(v > -kTwoPow63 && v < kTwoPow63)) return INT64_MIN;
    return int64_t(v);
}

} // namespace

void PopText(Cell* cell) {
    PopValue(cell);
    RequireText(cell);
}

const char* PopTextPointer() {
    PopValue(&ResultCell);
    RequireText(&ResultCell); // ResultCell keeps the text alive
    return WordText(&ResultCell);
}

void PopWord(Cell* cell) {
    PopValue(cell);
    ToWord(cell);
}

void PopKnownWord(Cell* cell) {
    PopValue(cell);
    if (!AsWord(cell)) InputError(errdnl, cell);
}

void PopNamespace(Cell* cell) {
    PopValue(&WorkCell1);
    Cell name = WorkCell1; // keep the value as given for the message
    Retain(&name);
    AsNamespace(&WorkCell1);
    if (TmpCell.type != NamespaceRef) {
        MoveCell(&name, &WorkCell1);
        RaiseError(errdnlr1);
    }
    ClearCell(&name);
    MakeCell(Number, TmpCell.aux, TmpCell.payload, cell);
}

void PopNonEmpty(Cell* cell) {
    PopValue(cell);
    if (cell->type == List && ListCount(cell) > 0) return;
    RequireText(cell);
}

void PopList(Cell* cell) {
    PopValue(cell);
    if (cell->type == EmptyList || cell->type == List) return;
    ToText(cell);
    bool text = cell->type == Word || cell->type == String || cell->type == TextPointer;
    std::string copy(text ? WordText(cell) : "");
    ParseString(copy.c_str());
    MoveCell(&ResultCell, cell);
}

void PopListOnly(Cell* cell) {
    PopValue(cell);
    if (cell->type != EmptyList && cell->type != List) InputError(errdnl, cell);
}

double NumberFromText() {
    double value;
    if ((ResultCell.type == Word || ResultCell.type == String) && WordText(&ResultCell)[0] &&
        ParseNumber(WordText(&ResultCell), &value))
        return value;
    RaiseError(errdnl); // the value is in ResultCell already
}

double PopAngle() {
    double v = PopNumber();
    v -= 360 * std::trunc(v / 360);
    if (v < 0) v += 360;
    return v;
}

int32_t PopIntRange(int32_t lo, int32_t hi) {
    double v = PopNumber();
    if (!(v >= lo && v <= hi)) RaiseError(errdnl);
    return int32_t(v);
}

// Keeps the low 32 bits of the value truncated toward zero, so 4294967295
// reads as -1, as a 32-bit machine word.
int32_t PopInteger() {
    return IntegerOf(PopNumber());
}

int32_t IntegerOf(double value) {
    return int32_t(uint32_t(uint64_t(TruncateTo64(value))));
}

intptr_t PopAddress() {
    if constexpr (sizeof(intptr_t) == 4)
        return PopInteger();
    else
        return intptr_t(TruncateTo64(PopNumber()));
}

int TruthOf(Cell* cell) {
    if (cell->type == Boolean) return cell->payload ? 1 : 0;
    if (!AsWord(cell)) return -1;
    uint16_t canonical = CanonicalHalf(cell->payload);
    for (int slot = kTrueSlot; slot < kFalseSlot + 4; slot++)
        if (CanonicalHalf(WellKnown[slot]) == canonical) return slot < kFalseSlot ? 1 : 0;
    return -1;
}

int PopBool() {
    PopValue(&WorkCell2);
    int truth = TruthOf(&WorkCell2);
    if (truth < 0) RaiseError(errtf);
    return truth;
}

void PopBodyAndControl() {
    PopList(&ResultCell);
    PopListOnly(&WorkCell2);
    if (ListCount(&WorkCell2) < 2) InputError(errdnlr2, &WorkCell2);
}

} // namespace values
