#include "kernel/engine/debugging.h"

#include "kernel/engine/console.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <string>

namespace engine {

using namespace values;

namespace {

// Set once `trace` has marked any binding: until then a procedure return
// need not look for the flag.
bool AnyTraceFlag = false;

constexpr uint32_t kKeepAllButBreak = 0x7FFF;
constexpr uint32_t kKeepAllButTrace = 0xBFFF;

int EndLoop(int loopState);

// Sends the prompt, then runs the next line as a top-level line that comes
// back to `loopState`. Lines run with the state of the code that entered the
// loop, so they see a paused procedure's variables. Without a line (none
// will come) the loop ends as `co` ends it.
int ServeLine(int loopState) {
    SendOnLink("ok\r\n");
    std::string line;
    LineSource lines = CurrentLineSource();
    if (!lines || !lines(&line) || line.empty()) return EndLoop(loopState);
    reader::ParseString(line.c_str());
    PushState(loopState);
    return TopLevelLine();
}

// Leaves a pause or break loop: the stack holds what the loop's entry left
// there (the paused call's saved caller; for a break also the binding and
// the step that resumes the call), never a Continuation of the loop itself,
// so each loop takes off exactly what its entry put on.
int EndLoop(int loopState) {
    Process* p = CurrentProcess;
    p->status = 0;
    if (loopState == PauseLoop) return FinishWithNothing();
    int resume = int(PopRawWord());
    PopValue(&ResultCell);
    return resume;
}

// The binding record of a procedure name as a call finds it: under the
// procedure key, else (outside stand-alone namespaces) under `sys`.
uint32_t ProcedureRecord(const Cell* name, int32_t key) {
    uint32_t r = FindBinding(name, key);
    if (r == 0 && !(key & kStandAloneFlag)) r = FindBinding(name, kKeySys);
    return r;
}

// The flag word of a binding: a procedure header's payload, or the aux word
// of a primitive, special form or variadic primitive. Null for others.
uint32_t* FlagWord(uint32_t record) {
    Cell& value = BindingTable[record].value;
    switch (value.type) {
    case List: return ListCount(&value) > 0 ? &SliceData(&value)[0].payload : nullptr;
    case Primitive:
    case SpecialForm:
    case VariadicPrimitive: return &value.aux;
    default: return nullptr;
    }
}

// `trace`, `untrace`, `bpt`, `goto`: the flag of name under the object's
// procedure key. An unknown name raises errdnl when `mustExist`.
void ChangeFlag(uint32_t orBits, uint32_t andBits, bool mustExist) {
    Cell name{0, 0, 0}, object{0, 0, 0};
    PopKnownWord(&name);
    PopNamespace(&object);
    uint32_t r = FindBinding(&name, ProcedureKeyOf(&object));
    if (r == 0) {
        if (mustExist) {
            MoveCell(&name, &ResultCell);
            RaiseError(errdnl);
        }
    } else if (uint32_t* flags = FlagWord(r)) {
        *flags = (*flags | orBits) & andBits;
        ChangeDefinitions();
    }
    ClearCell(&name);
    SetNothing(&ResultCell);
}

// The current object's name as a word that evaluates to itself.
void ObjectNameInto(Cell* out) {
    NamespaceName(VariableKeyOf(&CurrentProcess->context), out);
    if (out->type == Word) out->type = QuotedWord;
}

void QuotedInto(const Cell* word, Cell* out) {
    CopyCell(word, out);
    if (out->type == Word) out->type = QuotedWord;
}

// Element i (from 1) of a trace line, overwritten in place.
Cell* TraceElement(Cell* line, int i) {
    NoteObjectWrite(line->payload);
    return &SliceData(line)[i - 1];
}

int Break(int resumeStep) {
    Process* p = CurrentProcess;
    SendOnLink("broken...\r\n");
    uint32_t r = ProcedureRecord(&p->calling, ProcedureKeyOf(&p->context));
    if (r != 0) {
        if (uint32_t* flags = FlagWord(r)) {
            *flags &= kKeepAllButBreak; // fires once
            ChangeDefinitions();
        }
    }
    p->argWord &= ~kBreakFlag;
    // A primitive's binding is in ResultCell, which the lines typed at the
    // break overwrite: keep it with the step that resumes the call.
    EnsureStack();
    PushValue(&ResultCell);
    PushRawWord(uint32_t(resumeStep));
    return ServeLine(BreakLoop);
}

void ReportEntry() {
    Cell name{0, 0, 0};
    NamespaceName(VariableKeyOf(&CurrentProcess->context), &name);
    reader::PrintValue(&name);
    reader::PrintText(" ");
    reader::PrintValue(&CurrentProcess->running);
    reader::PrintText("\r\n");
    ClearCell(&name);
}

int TraceStart() {
    Process* p = CurrentProcess;
    EnsureStack();
    PushState(AfterTraceEntry);
    ObjectNameInto(TraceElement(&TraceStartLine, 2));
    QuotedInto(&p->calling, TraceElement(&TraceStartLine, 3));
    MakeNumber(CountProcedureFrames(), TraceElement(&TraceStartLine, 4));
    PushValue(&p->context);
    p->context = Cell{NamespaceRef, uint32_t(kKeySys), uint32_t(kKeySys)};
    CopyCell(&TraceStartLine, &ResultCell);
    PushState(TraceStartDone);
    return TopLevelLine();
}

int TraceStartDoneStep() {
    PopValue(&CurrentProcess->context);
    return PopContinuation();
}

int AfterTraceEntryStep() {
    if (CurrentProcess->argWord & kBreakFlag) return Break(EnterBody);
    return EnterBody;
}

} // namespace

bool ReturnsThroughTrace() {
    if (!AnyTraceFlag) return false;
    Process* p = CurrentProcess;
    if (p->running.type != Word) return false;
    uint32_t r = ProcedureRecord(&p->running, ProcedureKeyOf(&p->context));
    if (r == 0 || BindingTable[r].value.type != List) return false;
    uint32_t* flags = FlagWord(r);
    return flags && (*flags & kTraceFlag);
}

namespace {

int ProcedureReturnStep() {
    if (!ReturnsThroughTrace()) {
        UnwindToProcedure();
        return FinishWithValue();
    }
    Process* p = CurrentProcess;
    EnsureStack();
    PushState(AfterTraceExit);
    PushRawWord(uint32_t(uint16_t(p->status)));
    PushValue(&ResultCell);
    PushValue(&p->context);
    bool output = !IsNothing(&ResultCell);
    ObjectNameInto(TraceElement(&TraceEndLine, 2));
    QuotedInto(&p->running, TraceElement(&TraceEndLine, 3));
    MakeNumber(CountProcedureFrames(), TraceElement(&TraceEndLine, 4));
    MakeBoolean(output, TraceElement(&TraceEndLine, 5));
    if (output) {
        Cell list{EmptyList, 0, 0};
        AppendElem(&ResultCell, &list);
        MoveCell(&list, TraceElement(&TraceEndLine, 6));
    } else {
        MakeNumber(0, TraceElement(&TraceEndLine, 6));
    }
    p->context = Cell{NamespaceRef, uint32_t(kKeySys), uint32_t(kKeySys)};
    CopyCell(&TraceEndLine, &ResultCell);
    PushState(TraceEndDone);
    return TopLevelLine();
}

int TraceEndDoneStep() {
    Process* p = CurrentProcess;
    PopValue(&p->context);
    PopValue(&ResultCell);
    int16_t saved = int16_t(PopRawWord());
    if (p->status == 0) p->status = saved;
    return PopContinuation();
}

int AfterTraceExitStep() {
    // The traced call's output is in ResultCell again.
    UnwindToProcedure();
    return FinishWithValue();
}

int PauseFormStep() {
    SendOnLink("paused...\r\n");
    return ServeLine(PauseLoop);
}

int PauseLoopStep() {
    if (CurrentProcess->status == kContinueRequest) return EndLoop(PauseLoop);
    ShowError();
    return ServeLine(PauseLoop);
}

int BreakLoopStep() {
    if (CurrentProcess->status == kContinueRequest) return EndLoop(BreakLoop);
    ShowError();
    return ServeLine(BreakLoop);
}

int CoFormStep() {
    CurrentProcess->status = kContinueRequest;
    return FinishWithNothing();
}

int GotoFormStep() {
    ChangeFlag(kBreakFlag, 0xFFFFFFFF, true);
    CurrentProcess->status = kContinueRequest;
    return FinishWithNothing();
}

void TracePrimitive() {
    ChangeFlag(kTraceFlag, 0xFFFFFFFF, true);
    AnyTraceFlag = true;
}
void UntracePrimitive() {
    ChangeFlag(0, kKeepAllButTrace, false);
}
void BptPrimitive() {
    ChangeFlag(kBreakFlag, 0xFFFFFFFF, true);
}
void SystemTracePrimitive() {
    SystemTraceFlag = PopBool() ? 1 : 0;
    SetNothing(&ResultCell);
}

} // namespace

int BuiltinCallChecks() {
    if (CurrentProcess->argWord & kBreakFlag) return Break(CallBuiltin);
    return CallBuiltin;
}

int ProcedureEntryChecks() {
    Process* p = CurrentProcess;
    if (SystemTraceFlag) ReportEntry();
    if ((p->argWord & kTraceFlag) && p->status == 0) return TraceStart();
    return AfterTraceEntryStep();
}

void ResetDebugging() {
    AnyTraceFlag = false;
}

void RegisterDebugging() {
    ResetDebugging();
    RegisterSpecialForm("pause", 0, PauseForm);
    RegisterSpecialForm("co", 0, CoForm);
    RegisterSpecialForm("goto", 2, GotoForm);
    RegisterPrimitive("bpt", 2, BptPrimitive);
    RegisterPrimitive("trace", 2, TracePrimitive);
    RegisterPrimitive("untrace", 2, UntracePrimitive);
    RegisterPrimitive("systemtrace", 1, SystemTracePrimitive);
    SetStep(PauseForm, PauseFormStep);
    SetStep(CoForm, CoFormStep);
    SetStep(GotoForm, GotoFormStep);
    SetStep(PauseLoop, PauseLoopStep);
    SetStep(BreakLoop, BreakLoopStep);
    SetStep(AfterTraceEntry, AfterTraceEntryStep);
    SetStep(AfterTraceExit, AfterTraceExitStep);
    SetStep(TraceStartDone, TraceStartDoneStep);
    SetStep(TraceEndDone, TraceEndDoneStep);
    SetStep(ProcedureReturn, ProcedureReturnStep);
}

} // namespace engine
