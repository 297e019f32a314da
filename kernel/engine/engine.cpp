#include "kernel/engine/engine.h"

#include "kernel/engine/debugging.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/engine/pure.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <cstring>

namespace engine {

using namespace values;

Process* MainProcess;
int EngineDepth = -1;
uint32_t FreezeFlag;
int32_t ProcessDelay = -1;
uint32_t SystemTraceFlag;
Cell ErrorTemplates;
Cell TraceStartLine;
Cell TraceEndLine;
Cell ProcedureScratch;
const intptr_t* CallbackArguments;
int CallbackArgumentCount;

namespace {

StepFn Steps[kStepCount];

using Handler = void (*)();
constexpr Handler FrameHandlers[kFrameHandlerCount] = {
    RestoreTopLevel, RestoreContexts, RestoreAskl,    RestoreDotPrim,
    RestoreDotimes,  RestoreDolist,   RestoreNothing, RestoreLockFlag,
};

// The longest String token that is read again as a single token.
constexpr size_t kShortStringBytes = 64;

// A state with no work of its own (unassigned numbers, forms of other parts
// that are not registered): reaching one means a token of an unknown kind.
int UnknownStep() {
    CopyCell(&ResultCell, &CurrentProcess->calling);
    RaiseError(errdkh);
}

// A word that names nothing callable is read again as one token: a word that
// reads as a number is that number.
int RereadWord() {
    Process* p = CurrentProcess;
    reader::ParseOneToken(WordText(&p->calling));
    if (TmpCell.type == Word) RaiseError(errdkh);
    MoveCell(&TmpCell, &ResultCell);
    p->argWord = PopRawWord();
    PopValue(&p->calling);
    return kStepDispatch;
}

// An object's name followed by one input means `ask` with that object. The
// word was counted when the call began, perhaps by another binding or rule
// than the one found now, so the path is chosen by the inputs collected.
int CallObjectOrReread() {
    Process* p = CurrentProcess;
    if (CollectedInputs(0)) return RereadWord();
    LookupBinding(&p->calling, &TmpCell, kKeyNamespaceNames);
    if (TmpCell.type != NamespaceRef || StandAloneContext() || !CollectedInputs(1))
        RaiseError(errdkh);
    PopValue(&ResultCell);
    PushValue(&p->calling);
    PushValue(&ResultCell);
    return AskForm;
}

// The inputs a builtin binding takes off the stack: an infix operator (a
// Primitive whose aux is a negative precedence) takes two.
int BuiltinInputs(const Cell* binding) {
    if (binding->type == Primitive && (binding->aux >> 16) != 0) return 2;
    return int(binding->aux & kCountMask);
}

int StepCallBuiltin() {
    switch (ResultCell.type) {
    case Primitive:
        RequireInputs(BuiltinInputs(&ResultCell));
        // (The reference setting copies, as the handler does.)
        if (!QuickEvaluation || !AddForMake(ResultCell)) CallPrimitive(ResultCell.payload);
        return kStepFinishCall;
    case SpecialForm: RequireInputs(BuiltinInputs(&ResultCell)); return int(ResultCell.payload);
    case VariadicPrimitive:
        RequireInputs(BuiltinInputs(&ResultCell));
        if (!QuickEvaluation || BuiltinInputs(&ResultCell) != 2 || !AddForMake(ResultCell))
            CallVariadic(ResultCell.payload, -1);
        return kStepFinishCall;
    case NativeFunction:
    case OleMethod:
        if (CallForeign) {
            RequireInputs(BuiltinInputs(&ResultCell));
            WritesAnywhere around; // native code may write anywhere
            CallForeign();
            return kStepFinishCall;
        }
        return CallObjectOrReread();
    default: return CallObjectOrReread();
    }
}

// All inputs are on the stack: look the procedure up and call it.
int CallReady() {
    Process* p = CurrentProcess;
    EnsureStack();
    LookupProcedure(&p->calling, &ResultCell, ProcedureKeyOf(&p->context));
    if (ResultCell.type == List) return EnterUserProcedure();
    return BuiltinCallChecks(); // a breakpoint, then CallBuiltin
}

int StepCollect() {
    Process* p = CurrentProcess;
    if ((p->argWord & kCountMask) == 0) return CallReady();
    if (ListCount(&p->instructions) == 0) RaiseError(errnmi);
    PushState(AfterInput);
    return kStepEvaluate;
}

int StepAfterInput() {
    Process* p = CurrentProcess;
    if (IsNothing(&ResultCell)) RaiseError(errdrep);
    EnsureStack();
    PushValue(&ResultCell);
    p->argWord -= 1;
    return kStepCollect;
}

// Begins the call of the word in ResultCell.
int CallWordStep() {
    Process* p = CurrentProcess;
    EnsureStack();
    SaveCaller();
    CopyCell(&ResultCell, &p->calling);
    p->argWord = InputCount(&ResultCell);
    return kStepCollect;
}

// The value of a variable named by a colon word or a colon list.
void VariableValueInto(const Cell* name, Cell* out) {
    LookupValue(name, out);
    if (out->type == Nothing) {
        CopyCell(name, &ResultCell);
        ResultCell.type = Word;
        RaiseError(errhnv);
    }
}

// A colon followed by [name key]: a property read when the key is given, an
// indirect call through the variable's value otherwise.
int ColonListStep() {
    Cell list{0, 0, 0};
    MoveCell(&ResultCell, &list);
    NextElem(&list, &WorkCell1);
    NextElem(&list, &ResultCell);
    ClearCell(&list);
    if (ResultCell.payload != 0) {
        Cell value{0, 0, 0};
        LookupValue(&WorkCell1, &value);
        if (value.type != List || ListCount(&value) % 2 == 0) {
            ClearCell(&value);
            CopyCell(&WorkCell1, &ResultCell);
            RaiseError(errhnv);
        }
        Cell entry{0, 0, 0};
        NextElem(&value, &entry); // the first element is not a key
        Cell found{0, 0, 0};
        while (ListCount(&value) > 0) {
            NextElem(&value, &entry);
            NextElem(&value, &TmpCell);
            if (Equal(&ResultCell, &entry)) {
                MoveCell(&TmpCell, &found);
                break;
            }
        }
        ClearCell(&entry);
        ClearCell(&value);
        MoveCell(&found, &ResultCell);
        return kStepPop;
    }
    Cell name = WorkCell1;
    Retain(&name);
    VariableValueInto(&name, &TmpCell);
    ClearCell(&name);
    MoveCell(&TmpCell, &ResultCell);
    if (!AsWord(&ResultCell)) {
        CopyCell(&ResultCell, &CurrentProcess->calling);
        RaiseError(errdkh);
    }
    return CallWordStep();
}

int StringStep() {
    const char* text = WordText(&ResultCell);
    if (std::strlen(text) > kShortStringBytes) return kStepValueReady;
    reader::ParseOneToken(text);
    MoveCell(&TmpCell, &ResultCell);
    if (ResultCell.type == String) {
        CopyCell(&ResultCell, &CurrentProcess->calling);
        RaiseError(errdkh);
    }
    return kStepDispatch;
}

int StepDispatch() {
    switch (ResultCell.type) {
    case EmptyList:
    case List:
    case Number:
    case Boolean: return kStepValueReady;
    case QuotedWord: ResultCell.type = Word; return kStepValueReady;
    case ColonWord: ColonWordValue(); return kStepValueReady;
    case Word: return CallWordStep();
    case String: return StringStep();
    case ColonList: return ColonListStep();
    default: return UnknownStep();
    }
}

int StepEvaluate() {
    Process* p = CurrentProcess;
    if (!LockFlag && p->status == kStopRequest) RaiseError(errstop);
    int compiled = RunCompiled();
    if (compiled >= 0) return compiled;
    NextElem(&p->instructions, &ResultCell);
    return kStepDispatch;
}

// Infix operators are recognised only where the variable key is stand-alone:
// an operator binds its left operand when its precedence is lower (more
// negative) than that of the operator whose right operand is being read.
int StepValueReady() {
    Process* p = CurrentProcess;
    int32_t key = VariableKeyOf(&p->context);
    if (!(key & kStandAloneFlag) || ListCount(&p->instructions) == 0) return PopContinuation();
    const Cell* next = SliceData(&p->instructions);
    if (next->type != Word) return PopContinuation();
    uint32_t r = FindBinding(next, key);
    if (r == 0) return PopContinuation();
    int32_t precedence = int16_t(BindingTable[r].value.aux);
    int32_t pending = int16_t(p->argWord >> 16);
    if (!(pending > precedence)) return PopContinuation();
    EnsureStack();
    SaveCaller();
    PushValue(&ResultCell);
    NextElem(&p->instructions, &ResultCell);
    CopyCell(&ResultCell, &p->calling);
    p->argWord = (uint32_t(precedence) << 16) | 1u;
    return kStepCollect;
}

int StepRunList() {
    Process* p = CurrentProcess;
    SetNothing(&ResultCell);
    if (ListCount(&p->instructions) == 0) {
        // An empty loop body evaluates nothing, where the request is
        // otherwise looked at: `dotimes [i 2147483647] []` must stop too.
        if (!LockFlag && p->status == kStopRequest) RaiseError(errstop);
        return PopContinuation();
    }
    PushState(AfterInstruction);
    return kStepEvaluate;
}

int StepAfterInstruction() {
    if (!IsNothing(&ResultCell)) RaiseError(errwtd);
    SchedulingPoint();
    return kStepRunList;
}

int StepPop() {
    return PopContinuation();
}

int StepLeave() {
    return kStepLeave;
}

// After an error: unwind to the innermost catch frame and go on with the
// Continuation below it. A stack with no catch frame left ends the entry.
int Recover() {
    UnwindToCatch();
    if (CurrentProcess->top == 0) {
        SetNothing(&ResultCell);
        return kStepLeave;
    }
    return PopContinuation();
}

} // namespace

void ColonWordValue() {
    Cell name = ResultCell;
    Retain(&name);
    VariableValueInto(&name, &WorkCell1);
    ClearCell(&name);
    CopyCell(&WorkCell1, &ResultCell);
}

void SetStep(int number, StepFn step) {
    Steps[number] = step;
}

StepFn StepAt(int number) {
    return Steps[number];
}

Cell* StackSlot(int index) {
    return &StackBase[index];
}

bool StandAloneContext() {
    return (VariableKeyOf(&CurrentProcess->context) & kStandAloneFlag) != 0;
}

void DropSlots(int n) {
    Process* p = CurrentProcess;
    for (int i = 0; i < n; i++) {
        p->top--;
        ClearCell(&StackBase[p->top]);
    }
}

int FinishWithNothing() {
    Process* p = CurrentProcess;
    MoveCell(&p->calling, &WorkCell1);
    SetNothing(&ResultCell);
    p->argWord = PopRawWord();
    PopValue(&p->calling);
    return PopContinuation();
}

void PushCleanupFrame(FrameHandler handler) {
    Process* p = CurrentProcess;
    PushRawWord(handler);
    StackBase[p->top] = Cell{CleanupFrame, 0, uint32_t(p->frame)};
    p->top++;
    p->frame = p->top;
}

void PushCatchFrame(FrameHandler handler) {
    Process* p = CurrentProcess;
    PushRawWord(handler);
    StackBase[p->top] = Cell{CatchFrame, 0, uint32_t(p->frame)};
    p->top++;
    p->frame = p->top;
}

void PopFrame() {
    Process* p = CurrentProcess;
    p->top--;
    p->frame = int16_t(StackBase[p->top].payload);
    uint32_t handler = PopRawWord();
    if (handler < kFrameHandlerCount) FrameHandlers[handler]();
}

void DropAboveFrame() {
    Process* p = CurrentProcess;
    if (p->top <= p->frame) return;
    Release(&TmpCell);
    for (int i = p->top - 1; i > p->frame; i--) {
        Release(&StackBase[i]);
        StackBase[i].type = 0; // as PopValue leaves a slot
    }
    Cell* last = &StackBase[p->frame];
    CopyWordsSplit(last, &TmpCell);
    last->type = 0;
    p->top = p->frame;
}

void UnwindToCatch() {
    Process* p = CurrentProcess;
    while (p->top != 0) {
        if (p->top == p->frame && StackBase[p->top - 1].type == CatchFrame) break;
        DropAboveFrame();
        if (p->top == 0) break;
        uint32_t marker = StackBase[p->top - 1].type;
        if (marker == ProcFrame)
            PopProcedureFrame();
        else if (marker == CleanupFrame)
            PopFrame();
        else if (marker != CatchFrame)
            break;
    }
    if (p->top != 0 && StackBase[p->top - 1].type == CatchFrame) PopFrame();
}

void InstallEngineSteps() {
    for (StepFn& step : Steps)
        step = UnknownStep;
    SetStep(kStepEvaluate, StepEvaluate);
    SetStep(kStepDispatch, StepDispatch);
    SetStep(kStepValueReady, StepValueReady);
    SetStep(kStepCollect, StepCollect);
    SetStep(kStepRunList, StepRunList);
    SetStep(kStepFinishCall, FinishWithValue);
    SetStep(kStepFinishNothing, FinishWithNothing);
    SetStep(kStepPop, StepPop);
    SetStep(kStepLeave, StepLeave);
    SetStep(AfterInstruction, StepAfterInstruction);
    SetStep(AfterInput, StepAfterInput);
    SetStep(CallBuiltin, StepCallBuiltin);
}

void Engine(int entry) {
    if (EngineDepth + 1 >= kEngineLevels) {
        SetNothing(&ResultCell);
        return;
    }
    EngineDepth++;
    WritesAnywhere around; // a callback: native code around it may write anywhere
    int step = entry;
    bool recovering = false;
    for (;;) {
        try {
            if (recovering) {
                recovering = false;
                step = Recover();
            }
            while (step != kStepLeave)
                step = Steps[step]();
            EngineDepth--;
            return;
        } catch (const RaisedError& raised) {
            CurrentProcess->status = int16_t(raised.code);
            recovering = true;
        }
    }
}

} // namespace engine
