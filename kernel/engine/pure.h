// User procedures whose bodies only compute a value from their inputs
// (pure.cpp, compiled by compile.cpp), whose calls the evaluation loop runs
// inside its pure parts under a speculation. Also the variable records, the
// in-place updates (update.cpp) and the speculation the loop (loop.cpp)
// uses.
#pragma once

#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <cstdint>

namespace engine {

struct PureProcedure;

// The truth of a comparison of two Numbers as the handler finds it, or -1
// when the handler has to decide (other inputs, another operation).
inline int CompareNumbers(FastOp op, const values::Cell* x, const values::Cell* y) {
    if (x->type != values::Number || y->type != values::Number) return -1;
    switch (op) {
    case kFastLess: return values::NumberOf(x) < values::NumberOf(y);
    case kFastGreater: return values::NumberOf(x) > values::NumberOf(y);
    case kFastEqual: return values::NumbersEqualByValue(x, y); // fractions: the handler
    default: return -1;
    }
}

// `quotient` and `remainder` of two Numbers, `int` of a Number, as their
// handlers make them (pure.cpp); false where the handler raises. Out of
// line, so that the common operations stay small where they are inlined.
bool DivideNumbers(FastOp op, double a, double b, values::Cell* out);
bool IntOfNumber(const values::Cell* x, values::Cell* out);

// The arithmetic handlers' work on two Numbers, in the same order of
// operations, into `out` (which may be x or y); false leaves other inputs
// and every error to the handler.
inline bool ComputeNumbers(FastOp op, const values::Cell* x, const values::Cell* y,
                           values::Cell* out) {
    if (x->type != values::Number || y->type != values::Number) return false;
    double a = values::NumberOf(x);
    double b = values::NumberOf(y);
    switch (op) {
    case kFastSum: values::MakeNumber(0.0 + b + a, out); return true; // popped last first
    case kFastDifference: values::MakeNumber(a - b, out); return true;
    case kFastProduct: values::MakeNumber(1.0 * b * a, out); return true;
    case kFastQuotient:
    case kFastRemainder: return DivideNumbers(op, a, b, out);
    default: break;
    }
    int truth = CompareNumbers(op, x, y);
    if (truth < 0) return false;
    values::MakeBoolean(truth == 1, out);
    return true;
}

// The one-input handlers' work into `out` (not `x`): `empty?` of anything,
// `first` and `butfirst` of a List, `int` of a Number in range; false
// leaves words, other inputs and the errors to the handler.
inline bool ComputeOnOne(FastOp op, const values::Cell* x, values::Cell* out) {
    if (op == kFastEmpty) {
        values::MakeBoolean(values::IsEmpty(x), out);
        return true;
    }
    if (op == kFastInt) return IntOfNumber(x, out);
    int count = values::ListCount(x);
    if (x->type != values::List || count == 0) return false;
    switch (op) {
    case kFastFirst: values::CopyCell(values::SliceData(x), out); return true;
    case kFastButFirst: // the slice after the first element, of the same object
        values::Release(out);
        if (count == 1) {
            values::StoreWordsSplit(0, 0, 0, out);
        } else {
            values::Retain(x);
            values::StoreWordsSplit(values::List, x->aux + 1, x->payload, out);
        }
        return true;
    default: return false;
    }
}

// The binding records a colon word's value was last read from, for the
// Process slot and contexts it was read under; valid while BindingLayout is
// unchanged.
struct VariableRecords {
    uint32_t layout;
    int16_t slot;
    int16_t variableKey;
    uint16_t local;  // under the Process slot, or 0
    uint16_t global; // under the context's variable key, or 0
};

// True where the analysed lists and the compiled ones may run: neither the
// procedure key nor the variable key stands alone (infix operators are
// recognised only there).
inline bool IsQuickContext(const values::Cell* context) {
    using namespace values;
    return !((ProcedureKeyOf(context) | VariableKeyOf(context)) & kStandAloneFlag);
}

// True when the records were found under the binding layout, Process slot
// and variable key in force now.
inline bool RecordsCurrent(const VariableRecords& records) {
    using namespace values;
    Process* p = CurrentProcess;
    return records.layout == BindingLayout && records.slot == p->slot &&
           records.variableKey == int16_t(VariableKeyOf(&p->context));
}

// Finds the records of `name` again unless they are current.
inline void RefreshRecords(VariableRecords& records, const values::Cell& name) {
    using namespace values;
    if (RecordsCurrent(records)) return;
    Process* p = CurrentProcess;
    int32_t key = VariableKeyOf(&p->context);
    records.layout = BindingLayout;
    records.slot = p->slot;
    records.variableKey = int16_t(key);
    records.local = uint16_t(FindBinding(&name, p->slot));
    records.global = uint16_t(FindBinding(&name, ~key));
}

// The binding Cell that holds the variable's value, through current
// records: the process-local binding unless it is vacant, else the
// context's variable if it has a value; nullptr in every other case (the
// asking context, no binding), which LookupValue itself answers.
inline values::Cell* RecordedValue(const VariableRecords& records) {
    using namespace values;
    if (records.local && BindingTable[records.local].value.type != Vacant) {
        // A local without a value (`local "v`) leaves the answer to the
        // asking context, which LookupValue reads.
        Cell* local = &BindingTable[records.local].value;
        return local->type == Nothing ? nullptr : local;
    }
    if (records.global && BindingTable[records.global].value.type != Nothing)
        return &BindingTable[records.global].value;
    return nullptr;
}

// What LookupValue gives for the variable `name`, through the records
// found last time.
inline void VariableValue(VariableRecords& records, const values::Cell& name, values::Cell* out) {
    RefreshRecords(records, name);
    if (const values::Cell* value = RecordedValue(records))
        values::CopyCell(value, out);
    else
        values::LookupValue(&name, out);
}

// CopyCell by CopyWordsSplit: a loop that makes a number, stores it in a
// variable and reads it again has each read served from the matching store.
inline void CopyIntoVariable(const values::Cell* value, values::Cell* variable) {
    values::Cell copy;
    values::CopyWordsSplit(value, &copy); // value may be variable
    values::Release(variable);
    values::CopyWordsSplit(&copy, variable);
    values::Retain(variable);
}

// The binding Cell that SetVariable below stores into, or nullptr when it
// makes a binding through SetValue.
inline values::Cell* VariableSlot(VariableRecords& records, const values::Cell& name) {
    using namespace values;
    RefreshRecords(records, name);
    if (records.local && BindingTable[records.local].value.type != Vacant)
        return &BindingTable[records.local].value;
    if (records.global) return &BindingTable[records.global].value;
    return nullptr;
}

// What SetValue does for the variable `name`, through the records found
// last time: the process-local binding unless it is vacant, else the
// context's variable; a new binding through SetValue itself.
inline void SetVariable(VariableRecords& records, const values::Cell& name,
                        const values::Cell* value) {
    if (values::Cell* slot = VariableSlot(records, name))
        CopyIntoVariable(value, slot);
    else
        values::SetValue(value, &name);
}

// The compiled form of the user procedure `procedure` (its list) as called
// under `procedureKey`, or nullptr when it is not pure or cannot be
// compiled.
PureProcedure* PureProcedureOf(const values::Cell* procedure, int32_t procedureKey);

// Tells that the speculation under way failed (the ordinary steps run its
// part again): deeper speculations in the same calls run no procedures.
void SpeculationFailed();

// Runs `evaluate` (which gives false when the ordinary steps must do its
// work) as one speculation: while it lasts RaiseError only throws, and a
// raised error counts as false. On false the value stack is put back. The
// procedures a speculation runs are checked against their lists once, and
// the bounds of their recursion (machine stack, value stack, calls) start
// again when it first calls one.
extern uint64_t PureSession;
template <class Evaluation> bool Speculate(Evaluation evaluate) {
    struct Guard {
        Guard() {
            values::Speculating = true;
            PureSession++;
        }
        ~Guard() { values::Speculating = false; }
    };
    values::Process* p = values::CurrentProcess;
    int top = p->top;
    bool done;
    {
        Guard guard;
        try {
            done = evaluate();
        } catch (const values::RaisedError&) {
            done = false;
        }
    }
    if (!done) {
        SpeculationFailed();
        DropSlots(p->top - top);
    }
    return done;
}

// Runs `procedure` with its n inputs on top of the value stack, popping
// them and leaving its output in ResultCell. Gives false when the call
// must take the ordinary steps (the procedure or its lists changed, it gives
// no output, it would go too deep, Processes must interleave); errors are
// raised to the caller. Only runs while Speculating.
bool RunPureProcedure(PureProcedure* procedure, int n);

// `make "name word :name tail`, `make "name fput thing :name` and
// `make "name lput thing :name` where the variable alone holds its value
// (update.cpp): the piece is added to that object where it lies
// instead of the whole text or list being copied for each piece, as the
// handler must when the object has other holders. No Cell can see the
// difference. Updatable: the variable's value (`slot`, its binding Cell)
// can be made longer so (an object no other Cell holds: a List, or for
// `word` a String of more than a word's bytes). AddsInPlace: it still can
// once the piece is made (the piece may hold the object, and `word` prints
// what is not a text). AddInPlace adds the piece and releases it; false,
// with nothing changed, when that raises.
bool Updatable(UpdateOp op, const values::Cell* slot, int holders = 1);
bool AddsInPlace(UpdateOp op, const values::Cell* slot, const values::Cell* piece, int holders = 1);
bool AddInPlace(UpdateOp op, values::Cell* slot, values::Cell* piece);

// The same for `make "v fput thing :v` (`lput`, `word :v tail`) whose value
// the steps make: the call of `binding` (an update handler), its two inputs
// in, is the value of `make` into the variable whose value it takes, that
// variable and the input being the object's only holders. The piece is
// added where the object lies, and the inputs are taken and the value left
// as the handler would leave them; false, with nothing changed, where that
// does not apply. So building a list or a word is linear however the piece
// is made.
bool AddForMake(const values::Cell& binding);

// True for a primitive binding that pure evaluation may run: a pure
// handler, taking the count the handler itself pops.
bool IsPurePrimitive(const values::Cell* binding);

// The most calls one speculation runs before it gives up (the fuzz target
// lowers it to bound each input's time).
extern uint32_t PureCallBudget;

// Runs the handler of a pure primitive binding whose inputs are on the
// stack, or computes the `op` case itself; the value is left in ResultCell.
// False when the handler gives Nothing (the ordinary steps raise for it).
bool RunPureHandler(const values::Cell& binding, FastOp op);

} // namespace engine
