// User procedure calls: the ProcFrame that saves what a call changes, shallow
// binding of inputs and locals under the Process's slot key (dynamic scope),
// tail calls in stand-alone namespaces, and the return.
//
// A ProcFrame, from the bottom up: c saved values, c names, a RawWord c, the
// caller's `instructions`, the caller's `running`, the marker (type 18,
// payload = the previous `frame`). `frame` points just above the marker.

#include "kernel/engine/debugging.h"
#include "kernel/engine/internal.h"
#include "kernel/values/values.h"

#include <cstring>

namespace engine {

using namespace values;

namespace {

// Offsets below a ProcFrame's `frame` index.
constexpr int kMarkerBelow = 1;
constexpr int kCountBelow = 4; // then instructions at 3 and running at 2

// Slots that lie between a procedure's frame and the inputs of a call made
// as its last instruction: ProcedureReturn, AfterInstruction, `calling` and
// the saved `argWord`.
constexpr int kCallOverhead = 4;

// Grows the value stack so that n more slots fit with the usual burst room.
void ReserveSlots(int n) {
    Process* p = CurrentProcess;
    if (p->top + n > kValueStackLimit) RaiseError(erroosp);
    while (p->top + n + kStackBurst > StackCapacity()) {
        ResizeObject(p->valueStackCell.payload, uint32_t(StackCapacity() + kValueStackGrowth));
        ReloadStackBase();
    }
}

bool IsDotPrim(const Cell* cell) {
    return cell->type == Word &&
           CanonicalHalf(cell->payload) == CanonicalHalf(WellKnown[kDotPrimSlot]);
}

// The conditions under which the call just collected replaces the running
// procedure instead of nesting inside it.
bool IsTailCall(int n) {
    Process* p = CurrentProcess;
    if (!StandAloneContext()) return false;
    if (ListCount(&ProcedureScratch) == 0) return false;
    if (ListCount(&ProcedureScratch) > n && IsDotPrim(&SliceData(&ProcedureScratch)[n]))
        return false;
    if (p->running.type == EmptyList) return false;
    if (p->frame == 0 || StackBase[p->frame - kMarkerBelow].type != ProcFrame) return false;
    if (p->top - n - kCallOverhead != p->frame) return false;
    return ListCount(&p->instructions) == 0;
}

// The input in `slot` becomes the value of the binding of `name`, whose
// old value the slot keeps; the name is pushed.
inline void BindInput(const Cell& name, int slot) {
    uint32_t r = FindOrMakeLocal(&name);
    Cell held = BindingTable[r].value;
    BindingTable[r].value = StackBase[slot];
    StackBase[slot] = held;
    PushValue(&name);
}

// Each input's binding receives the input; its slot keeps the old value.
// The names are the next n elements of ProcedureScratch, which is moved
// past them (NextElem's way, one at a time, where fewer are left).
void BindInputs(int n) {
    Process* p = CurrentProcess;
    int base = p->top - n;
    if (ListCount(&ProcedureScratch) <= n) {
        Cell name{0, 0, 0};
        for (int i = 0; i < n; i++) {
            NextElem(&ProcedureScratch, &name);
            BindInput(name, base + i);
        }
        ClearCell(&name);
        return;
    }
    for (int i = 0; i < n; i++)
        BindInput(SliceData(&ProcedureScratch)[i], base + i); // no object moves
    ProcedureScratch.aux += uint32_t(n);
}

void RebindForTailCall(int n) {
    Process* p = CurrentProcess;
    Cell name{0, 0, 0};
    Cell input{0, 0, 0};
    for (int i = 0; i < n; i++) {
        NextElem(&ProcedureScratch, &name);
        CopyCell(&StackBase[p->top - n + i], &input); // AddLocal moves the slots
        SetLocal(&name, &input);
    }
    ClearCell(&name);
    ClearCell(&input);
    DropSlots(kCallOverhead + n);
}

// Binds the inputs and pushes a frame, or reuses the current one for a tail
// call. Gives true for a tail call.
bool EnterProcedure(int n) {
    Process* p = CurrentProcess;
    if (IsTailCall(n)) {
        RebindForTailCall(n);
        return true;
    }
    ReserveSlots(n + kCountBelow + 1);
    BindInputs(n);
    PushRawWord(uint32_t(n));
    // The caller's `instructions` and `running` move into the frame (the
    // caller gives both their new values next).
    Cell* slot = &StackBase[p->top];
    CopyWordsSplit(&p->instructions, &slot[0]);
    CopyWordsSplit(&p->running, &slot[1]);
    slot[2] = Cell{ProcFrame, 0, uint32_t(p->frame)};
    p->instructions = Cell{0, 0, 0};
    p->running = Cell{0, 0, 0};
    p->top = int16_t(p->top + 3);
    p->frame = p->top;
    return false;
}

int EnterBodyStep() {
    PushState(ProcedureReturn);
    return kStepRunList;
}

int ProcedureReturnStep() {
    UnwindToProcedure();
    return FinishWithValue();
}

} // namespace

int InnermostProcFrame() {
    int f = CurrentProcess->frame;
    while (f > 0 && StackBase[f - kMarkerBelow].type != ProcFrame)
        f = int(StackBase[f - kMarkerBelow].payload);
    return f;
}

int EnterUserProcedure() {
    Process* p = CurrentProcess;
    CopyCell(&ResultCell, &ProcedureScratch);
    NextElem(&ProcedureScratch, &WorkCell1);
    int n = int(WorkCell1.payload & kCountMask);
    RequireInputs(n);
    bool tail = EnterProcedure(n);
    MoveCell(&ProcedureScratch, &p->instructions);
    CopyCell(&p->calling, &p->running);
    if (!tail) {
        // (No entry report, trace or breakpoint: the body is entered.)
        if (!SystemTraceFlag && !(p->argWord & (kTraceFlag | kBreakFlag))) return EnterBody;
        return ProcedureEntryChecks(); // entry report, trace, breakpoint, EnterBody
    }
    SetNothing(&ResultCell);
    PushState(TailBodyReturn);
    SchedulingPoint();
    return kStepRunList;
}

void SetLocal(const Cell* name, const Cell* value) {
    int f = InnermostProcFrame();
    if (f == 0) RaiseError(erroip);
    int c = int(StackBase[f - kCountBelow].payload);
    for (int i = f - kCountBelow - c; i < f - kCountBelow; i++) {
        if (StackBase[i].payload == name->payload) {
            uint32_t r = FindOrMakeLocal(name);
            CopyCell(value, &BindingTable[r].value);
            return;
        }
    }
    AddLocal(name, value);
}

void AddLocal(const Cell* name, const Cell* value) {
    Cell newName = *name;
    Cell newValue = *value; // both may lie in slots that move below
    Retain(&newName);
    Retain(&newValue);
    ReserveSlots(2);
    Process* p = CurrentProcess;
    int f = InnermostProcFrame();
    if (f == 0) {
        ClearCell(&newName);
        ClearCell(&newValue);
        RaiseError(erroip);
    }
    // Frames above the procedure's move up by two slots.
    for (int g = p->frame; g > f;) {
        Cell& marker = StackBase[g - kMarkerBelow];
        g = int(marker.payload);
        if (g >= f) marker.payload += 2;
    }
    int countSlot = f - kCountBelow;
    int c = int(StackBase[countSlot].payload);
    int names = countSlot - c;
    std::memmove(static_cast<void*>(&StackBase[countSlot + 2]), &StackBase[countSlot],
                 size_t(p->top - countSlot) * sizeof(Cell));
    std::memmove(static_cast<void*>(&StackBase[names + 1]), &StackBase[names],
                 size_t(c) * sizeof(Cell));
    StackBase[countSlot + 2].payload = uint32_t(c + 1);
    uint32_t r = FindOrMakeLocal(&newName);
    StackBase[names] = BindingTable[r].value; // the old value, saved
    BindingTable[r].value = newValue;         // the reference moves in
    StackBase[names + 1 + c] = newName;
    p->top += 2;
    p->frame += 2;
}

void UnwindToProcedure() {
    Process* p = CurrentProcess;
    if (InnermostProcFrame() == 0) RaiseError(erroip);
    for (;;) {
        DropAboveFrame();
        if (StackBase[p->top - kMarkerBelow].type == ProcFrame) break;
        PopFrame();
    }
    PopProcedureFrame();
}

void PopProcedureFrame() {
    Process* p = CurrentProcess;
    p->top--;
    p->frame = int16_t(StackBase[p->top].payload);
    PopValue(&p->running);
    PopValue(&p->instructions);
    int c = int(PopRawWord());
    p->argWord = uint32_t(c);
    // The names from the last down, each binding given back its saved value.
    for (int i = 0; i < c; i++) {
        p->top--;
        Cell* name = &StackBase[p->top];
        uint32_t r = FindOrMakeLocal(name);
        Cell& saved = StackBase[p->top - c];
        Release(&BindingTable[r].value);
        BindingTable[r].value = saved;
        saved = Cell{0, 0, 0};
        Release(name);
        name->type = 0; // as PopValue leaves a slot
    }
    p->top = int16_t(p->top - c);
}

int CountProcedureFrames() {
    int count = 0;
    for (int i = CurrentProcess->top - 1; i >= 0; i--)
        if (StackBase[i].type == ProcFrame) count++;
    return count;
}

void InstallFrameSteps() {
    SetStep(EnterBody, EnterBodyStep);
    SetStep(ProcedureReturn, ProcedureReturnStep);
    SetStep(TailBodyReturn, ProcedureReturnStep);
}

} // namespace engine
