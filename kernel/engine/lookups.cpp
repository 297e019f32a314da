// The primitives registered beside the process primitives: variables of
// objects and of other Processes, sums of variables, the inputs of
// procedures, the special words and the case table.

#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

namespace engine {

using namespace values;

namespace {

// Offsets below a ProcFrame's `frame` index of its input count, and of the
// slots under its 2c saved values and names: the caller's saved argWord.
constexpr int kCountBelow = 4;
constexpr int kArgWordBelow = 5;

void SetNothing() {
    MakeCell(Nothing, 0, 0, &ResultCell);
}

bool HasValue(const Cell* cell) {
    return cell->type != Nothing && cell->type != Vacant;
}

// The key of an object's variables, from a namespace input.
int32_t PopObjectVariableKey() {
    Cell object{0, 0, 0};
    PopNamespace(&object);
    return ~VariableKeyOf(&object);
}

// The slot of the Process with serial n, searched from the current one.
int32_t ProcessSlotOf(const Cell* serial) {
    uint32_t n = uint32_t(IntegerOf(NumberOf(serial)));
    Process* p = CurrentProcess;
    do {
        if (p->serial == n) return p->slot;
        p = p->next;
    } while (p != CurrentProcess);
    CopyCell(serial, &WorkCell1);
    RaiseError(errdnlr1);
}

// set: an object's variable, or a process-local variable of the Process
// whose serial is given.
void SetPrimitive() {
    Cell value{0, 0, 0};
    Cell name{0, 0, 0};
    PopValue(&value);
    try {
        PopKnownWord(&name);
        PopValue(&WorkCell2);
        int32_t key;
        if (WorkCell2.type == Number) {
            key = ProcessSlotOf(&WorkCell2);
        } else {
            PushValue(&WorkCell2);
            key = PopObjectVariableKey();
        }
        Bind(&value, &name, key);
    } catch (const RaisedError&) {
        ClearCell(&value);
        ClearCell(&name);
        throw;
    }
    ClearCell(&value);
    ClearCell(&name);
    SetNothing();
}

void GetPrimitive() {
    Cell name{0, 0, 0};
    PopKnownWord(&name);
    int32_t key;
    try {
        key = PopObjectVariableKey();
    } catch (const RaisedError&) {
        ClearCell(&name);
        throw;
    }
    LookupBinding(&name, &ResultCell, key);
    if (!HasValue(&ResultCell)) {
        MoveCell(&name, &ResultCell);
        RaiseError(errhnv);
    }
    ClearCell(&name);
}

// #: the sum of numbers and of the values of the words in a list.
void SumOfValuesPrimitive() {
    PopListOnly(&WorkCell2);
    double total = 0;
    while (ListCount(&WorkCell2) > 0) {
        NextElem(&WorkCell2, &WorkCell1);
        if (WorkCell1.type == Word) {
            LookupValue(&WorkCell1, &TmpCell);
            if (!HasValue(&TmpCell)) {
                MoveCell(&WorkCell1, &ResultCell);
                RaiseError(errhnv);
            }
            MoveCell(&TmpCell, &WorkCell1);
        }
        if (WorkCell1.type != Number) RaiseError(errdnlr1);
        total += NumberOf(&WorkCell1);
    }
    MakeNumber(total, &ResultCell);
}

// The procedure name and the object it is looked up in: the name waits in
// WorkCell2 while the object is popped.
int32_t PopObjectAndName() {
    PopKnownWord(&WorkCell2);
    Cell object{0, 0, 0};
    PopNamespace(&object);
    return ProcedureKeyOf(&object);
}

void GetNargsPrimitive() {
    int32_t key = PopObjectAndName();
    Process* p = CurrentProcess;
    Cell saved = p->context;
    MakeCell(Number, uint32_t(key), uint32_t(key), &p->context);
    uint32_t count = InputCount(&WorkCell2);
    p->context = saved;
    MakeNumber(count & kCountMask, &ResultCell);
}

void GetArglistPrimitive() {
    int32_t key = PopObjectAndName();
    LookupProcedure(&WorkCell2, &WorkCell1, key);
    if (WorkCell1.type != List) {
        MoveCell(&WorkCell2, &ResultCell);
        RaiseError(errdnl);
    }
    int n = int(SliceData(&WorkCell1)[0].payload & kCountMask);
    NextElem(&WorkCell1, &TmpCell); // the header
    ClearCell(&ResultCell);
    for (int i = 0; i < n && ListCount(&WorkCell1) > 0; i++) {
        NextElem(&WorkCell1, &TmpCell);
        AppendElem(&TmpCell, &ResultCell);
    }
}

// True when the innermost procedure was called to give an input: its
// caller still had inputs to collect when the call began.
void ExpectedToOutputPrimitive() {
    int f = InnermostProcFrame();
    bool expected = false;
    if (f > 0) {
        int c = int(StackBase[f - kCountBelow].payload);
        int at = f - kArgWordBelow - 2 * c;
        expected = at >= 0 && (StackBase[at].payload & kCountMask) != 0;
    }
    MakeBoolean(expected, &ResultCell);
}

void SetSpecialSymPrimitive() {
    int32_t n = PopIntRange(0, kWellKnownCount - 1);
    PopKnownWord(&WorkCell2);
    WellKnown[n] = WorkCell2.payload;
    SetNothing();
}

void PluginPrimitive() {
    MakeBoolean(false, &ResultCell);
}

void CasingAddrPrimitive() {
    MakeNumber(double(reinterpret_cast<uintptr_t>(FoldTable)), &ResultCell);
}

} // namespace

void RegisterLookupPrimitives() {
    RegisterPrimitive("setspecialsym", 2, SetSpecialSymPrimitive);
    RegisterPrimitive("set", 3, SetPrimitive);
    RegisterPrimitive("get", 2, GetPrimitive);
    RegisterPrimitive("#", 1, SumOfValuesPrimitive);
    RegisterPrimitive("expected-to-output?", 0, ExpectedToOutputPrimitive);
    RegisterPrimitive("getnargs", 2, GetNargsPrimitive);
    RegisterPrimitive("getarglist", 2, GetArglistPrimitive);
    RegisterPrimitive("plugin?", 0, PluginPrimitive);
    RegisterPrimitive("casingaddr", 0, CasingAddrPrimitive);
}

} // namespace engine
