// The special forms: control constructs that run instruction lists and keep
// their state on the value stack between steps. Each form is entered with its
// inputs on the stack above the `calling` and `argWord` that the call saved.

#include "kernel/engine/internal.h"
#include "kernel/engine/pure.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <climits>

namespace engine {

using namespace values;

namespace {

bool ValueExpected() {
    return (CurrentProcess->argWord & kCountMask) != 0;
}

// Runs the list in ResultCell as an expression or as commands, whichever the
// caller of the form expects; an empty list runs too.
int RunForCaller() {
    return ValueExpected() ? RunAsExpression() : RunAsCommands();
}

int ContinueUnwinding() {
    UnwindToCatch();
    if (CurrentProcess->top == 0) {
        SetNothing(&ResultCell);
        return kStepLeave;
    }
    return PopContinuation();
}

int AfterCommandListStep() {
    PopValue(&CurrentProcess->instructions);
    return PopContinuation();
}

int AfterExpressionListStep() {
    Process* p = CurrentProcess;
    if (!IsNothing(&ResultCell) && ListCount(&p->instructions) != 0) RaiseError(errwtd);
    PopValue(&p->instructions);
    return PopContinuation();
}

// Evaluates the value of a control list [name expression ...] whose rest is
// in WorkCell2: the name goes to ResultCell, the value to WorkCell1, what
// follows the expression back to WorkCell2.
int EvaluateControlValue(int next) {
    Process* p = CurrentProcess;
    PushState(next);
    PushRawWord(p->argWord);
    PushValue(&p->instructions);
    CopyCell(&WorkCell2, &p->instructions);
    NextElem(&p->instructions, &TmpCell);
    PushValue(&TmpCell);
    if (ListCount(&p->instructions) == 0) RaiseError(errdnlr2);
    p->argWord = 1;
    PushState(AfterSpecValue);
    return kStepEvaluate;
}

int AfterSpecValueStep() {
    Process* p = CurrentProcess;
    if (IsNothing(&ResultCell)) RaiseError(errdrep);
    MoveCell(&p->instructions, &WorkCell2);
    MoveCell(&ResultCell, &WorkCell1);
    PopWord(&ResultCell);
    PopValue(&p->instructions);
    p->argWord = PopRawWord();
    return PopContinuation();
}

// run, if, ifelse, dispatch, selectq

int RunFormStep() {
    PopList(&ResultCell);
    CallersCount();
    return RunChosenList();
}

int IfFormStep() {
    PopList(&ResultCell);
    if (!PopBool()) return FinishWithNothing();
    PushState(AfterIf);
    return RunAsCommands();
}

int IfElseFormStep() {
    PopList(&WorkCell1);
    PopList(&ResultCell);
    if (!PopBool()) MoveCell(&WorkCell1, &ResultCell);
    CallersCount();
    return RunChosenList();
}

int DispatchFormStep() {
    PopList(&WorkCell1);
    int index = PopIntRange(0, 65535);
    if (ListCount(&WorkCell1) <= index) RaiseError(errinf);
    CopyCell(&SliceData(&WorkCell1)[index], &ResultCell);
    CallersCount();
    return RunChosenList();
}

int SelectqFormStep() {
    PopList(&WorkCell1);
    PopValue(&WorkCell2);
    while (ListCount(&WorkCell1) > 0) {
        NextElem(&WorkCell1, &TmpCell);
        if (Equal(&TmpCell, &WorkCell2)) {
            NextElem(&WorkCell1, &ResultCell);
            CallersCount();
            return RunChosenList();
        }
    }
    return FinishWithNothing();
}

// repeat: a RawWord count of passes left, the body, the saved instructions.

int RepeatPass() {
    Process* p = CurrentProcess;
    Cell& count = StackBase[p->top - 3];
    uint32_t taken = count.payload;
    count.payload = taken - 1;
    if (taken == 0) {
        PopValue(&p->instructions);
        DropSlots(1);
        PopRawWord();
        return FinishWithNothing();
    }
    CopyCell(&StackBase[p->top - 2], &p->instructions);
    PushState(RepeatNext);
    return kStepRunList;
}

int RepeatFormStep() {
    Process* p = CurrentProcess;
    PopList(&WorkCell1);
    int count = PopIntRange(0, INT_MAX);
    if (ListCount(&WorkCell1) == 0) return FinishWithNothing();
    PushRawWord(uint32_t(count));
    PushValue(&WorkCell1);
    PushValue(&p->instructions);
    return RepeatPass();
}

// loop: the body. Only stop, output, an error or the end of the Process end
// it; each of them restores `instructions` from a frame.

int LoopPass() {
    Process* p = CurrentProcess;
    bool empty = ListCount(&StackBase[p->top - 1]) == 0;
    // An empty body still passes the stop test and the scheduling point; the
    // switch comes last, so that this Process resumes at LoopNext.
    if (empty && !LockFlag && p->status == kStopRequest) RaiseError(errstop);
    CopyCell(&StackBase[p->top - 1], &p->instructions);
    PushState(LoopNext);
    if (empty) SchedulingPoint();
    return kStepRunList;
}

int LoopFormStep() {
    PopList(&ResultCell);
    PushValue(&ResultCell);
    return LoopPass();
}

// dotimes and dolist keep, below a CleanupFrame: the body, the saved
// instructions, the variable's saved value, its name, then the limit and the
// counter (dotimes) or the rest of the list (dolist).

constexpr int kLoopStateBelow = 3; // counter or list, under the frame's two cells
constexpr int kLimitBelow = 4;
constexpr int kLoopNameBelow = 5;
constexpr int kLoopBodyBelow = 8;
constexpr int kDolistNameBelow = 4;
constexpr int kDolistBodyBelow = 7;

void PushLoopStart(const Cell* name) {
    Process* p = CurrentProcess;
    PushValue(&p->instructions);
    uint32_t r = FindOrMakeLocal(name);
    PushValue(&BindingTable[r].value);
    PushValue(name);
}

// The variable of a loop: its process-local binding.
Cell& LoopVariable(int nameBelow) {
    return BindingTable[FindOrMakeLocal(&StackBase[CurrentProcess->frame - nameBelow])].value;
}

int DotimesPass() {
    Process* p = CurrentProcess;
    uint32_t counter = StackBase[p->frame - kLoopStateBelow].payload;
    uint32_t limit = StackBase[p->frame - kLimitBelow].payload;
    if (counter == limit) {
        PopFrame();
        return FinishWithNothing();
    }
    MakeNumber(double(counter), &LoopVariable(kLoopNameBelow));
    CopyCell(&StackBase[p->frame - kLoopBodyBelow], &p->instructions);
    PushState(DotimesNext);
    return kStepRunList;
}

int DotimesNextStep() {
    StackBase[CurrentProcess->frame - kLoopStateBelow].payload++;
    return DotimesPass();
}

int DotimesFormStep() {
    PopBodyAndControl();
    PushValue(&ResultCell);
    return EvaluateControlValue(DotimesStart);
}

int DotimesStartStep() {
    if (ListCount(&WorkCell2) != 0) RaiseError(errdnlr2);
    Cell name{0, 0, 0};
    MoveCell(&ResultCell, &name); // the limit is popped through ResultCell
    PushValue(&WorkCell1);
    int limit;
    try {
        limit = PopIntRange(0, INT_MAX);
    } catch (const RaisedError&) {
        ClearCell(&name);
        throw;
    }
    PushLoopStart(&name);
    ClearCell(&name);
    PushRawWord(uint32_t(limit));
    PushRawWord(0);
    PushCleanupFrame(kRestoreDotimes);
    return DotimesPass();
}

int DolistPass() {
    Process* p = CurrentProcess;
    Cell& rest = StackBase[p->frame - kLoopStateBelow];
    if (ListCount(&rest) == 0) {
        PopFrame();
        return FinishWithNothing();
    }
    NextElem(&rest, &LoopVariable(kDolistNameBelow));
    CopyCell(&StackBase[p->frame - kDolistBodyBelow], &p->instructions);
    PushState(DolistNext);
    return kStepRunList;
}

int DolistFormStep() {
    PopBodyAndControl();
    PushValue(&ResultCell);
    return EvaluateControlValue(DolistStart);
}

int DolistStartStep() {
    if (ListCount(&WorkCell2) != 0) RaiseError(errdnlr2);
    PushValue(&WorkCell1);
    PopListOnly(&WorkCell1);
    Cell name = ResultCell;
    Retain(&name);
    PushLoopStart(&name);
    ClearCell(&name);
    PushValue(&WorkCell1);
    PushCleanupFrame(kRestoreDolist);
    return DolistPass();
}

// stop, output, let

int StopFormStep() {
    if (CurrentProcess->running.type == EmptyList) RaiseError(erroip);
    SetNothing(&ResultCell);
    return ProcedureReturn;
}

int OutputFormStep() {
    if (CurrentProcess->running.type == EmptyList) RaiseError(erroip);
    PopValue(&ResultCell);
    return ProcedureReturn;
}

int LetPass() {
    if (ListCount(&WorkCell2) == 0) return FinishWithNothing();
    return EvaluateControlValue(LetNext);
}

int LetFormStep() {
    if (CurrentProcess->running.type == EmptyList) RaiseError(erroip);
    PopList(&WorkCell2);
    return LetPass();
}

int LetNextStep() {
    SetLocal(&ResultCell, &WorkCell1);
    return LetPass();
}

// ask, askl, core-core, .prim: run a list in another context, restored by a
// CleanupFrame however the list ends.

void PushContexts() {
    Process* p = CurrentProcess;
    PushValue(&p->context);
    PushValue(&p->askerContext);
}

// Pops the object under the list in ResultCell. PopNamespace may use
// ResultCell, so the list is held aside meanwhile, and released if it raises.
Cell PopObjectUnderList() {
    Cell list = ResultCell;
    Retain(&list);
    Cell object{0, 0, 0};
    try {
        PopNamespace(&object);
    } catch (const RaisedError&) {
        ClearCell(&list);
        throw;
    }
    MoveCell(&list, &ResultCell);
    return object;
}

int AskFormStep() {
    Process* p = CurrentProcess;
    PopList(&ResultCell);
    PopValue(&WorkCell1);
    if (IsEmpty(&WorkCell1)) return FinishWithNothing();
    ToWord(&WorkCell1);
    PushValue(&WorkCell1);
    Cell object = PopObjectUnderList();
    CallersCount();
    PushContexts();
    CopyCell(&p->context, &p->askerContext);
    p->context = object;
    PushCleanupFrame(kRestoreContexts);
    PushState(AfterAsk);
    return RunForCaller();
}

int AsklFormStep() {
    Process* p = CurrentProcess;
    PopList(&ResultCell);
    PopWord(&WorkCell1);
    PushValue(&WorkCell1);
    Cell object = PopObjectUnderList();
    CallersCount();
    PushRawWord(LockFlag ? 1 : 0);
    PushContexts();
    CopyCell(&p->context, &p->askerContext);
    p->context = object;
    LockFlag = true;
    PushCleanupFrame(kRestoreAskl);
    PushState(AfterAskl);
    return RunForCaller();
}

int CoreCoreFormStep() {
    Process* p = CurrentProcess;
    PopList(&ResultCell);
    Cell object = PopObjectUnderList();
    CallersCount();
    PushContexts();
    MakeCell(Number, 0, 0, &p->askerContext);
    MakeCell(Number, object.aux, object.aux, &p->context);
    PushCleanupFrame(kRestoreContexts);
    PushState(AfterCoreCore);
    return RunForCaller();
}

int DotPrimFormStep() {
    Process* p = CurrentProcess;
    PopListOnly(&ResultCell);
    CallersCount();
    PushRawWord(LockFlag ? 1 : 0);
    PushContexts();
    PushValue(&p->primRunning);
    PushValue(&p->primCaller);
    CopyCell(&p->running, &p->primRunning);
    // The caller of the running procedure is the `running` its frame saved;
    // outside any procedure there is none.
    int f = InnermostProcFrame();
    if (f > 0)
        CopyCell(&StackBase[f - 2], &p->primCaller);
    else
        ClearCell(&p->primCaller);
    PushCleanupFrame(kRestoreDotPrim);
    CopyCell(&p->context, &p->askerContext);
    MakeCell(Number, kKeySys, kKeySys, &p->context);
    LockFlag = true;
    PushState(AfterDotPrim);
    return RunForCaller();
}

int PopFrameAndFinish() {
    PopFrame();
    return FinishWithValue();
}

// carefully and unwind-protect run their first list as a top-level line, so
// that an error stops at its catch frame and comes back here in `status`.

int CarefullyFormStep() {
    PopList(&WorkCell1);
    PopList(&ResultCell);
    PushValue(&WorkCell1);
    PushState(AfterCarefullyBody);
    return TopLevelLine();
}

int AfterCarefullyBodyStep() {
    Process* p = CurrentProcess;
    PopValue(&ResultCell);
    if (p->status == kStopRequest) return ContinueUnwinding();
    if (p->status != 0) {
        p->status = 0;
        return RunChosenList();
    }
    return FinishWithNothing();
}

int UnwindProtectFormStep() {
    PopList(&WorkCell2);
    PopList(&ResultCell);
    PushValue(&WorkCell2);
    PushState(AfterProtectedBody);
    return TopLevelLine();
}

int AfterProtectedBodyStep() {
    Process* p = CurrentProcess;
    PopValue(&ResultCell);
    PushRawWord(uint32_t(uint16_t(p->status)));
    p->status = 0;
    PushState(AfterCleanupList);
    return RunAsCommands();
}

int AfterCleanupListStep() {
    Process* p = CurrentProcess;
    int16_t saved = int16_t(PopRawWord());
    if (saved != 0) {
        p->status = saved;
        return ContinueUnwinding();
    }
    if (p->status != 0) RaiseError(p->status);
    return FinishWithNothing();
}

// ( and )

bool AtCloseParen() {
    Process* p = CurrentProcess;
    if (ListCount(&p->instructions) == 0) return true;
    const Cell* next = SliceData(&p->instructions);
    if (next->type != Word ||
        CanonicalHalf(next->payload) != CanonicalHalf(WellKnown[kCloseParenSlot]))
        return false;
    NextElem(&p->instructions, &TmpCell);
    return true;
}

int NextParenInput() {
    Process* p = CurrentProcess;
    p->argWord++;
    PushState(AfterParenInput);
    return kStepEvaluate;
}

int OpenParenFormStep() {
    Process* p = CurrentProcess;
    if (ListCount(&p->instructions) == 0) return FinishWithNothing();
    const Cell* next = SliceData(&p->instructions);
    if (next->type == Word) {
        LookupProcedure(next, &TmpCell, ProcedureKeyOf(&p->context));
        if (TmpCell.type == VariadicPrimitive) {
            NextElem(&p->instructions, &p->calling);
            p->argWord = 0;
            if (AtCloseParen()) RaiseError(errnmi);
            return NextParenInput();
        }
    }
    p->argWord = StackBase[p->top - 1].payload & kCountMask;
    PushState(AfterParenExpression);
    return kStepEvaluate;
}

int AfterParenInputStep() {
    Process* p = CurrentProcess;
    if (IsNothing(&ResultCell)) RaiseError(errdrep);
    EnsureStack();
    PushValue(&ResultCell);
    if (!AtCloseParen()) return NextParenInput();
    LookupProcedure(&p->calling, &ResultCell, ProcedureKeyOf(&p->context));
    if (ResultCell.type != VariadicPrimitive) RaiseError(errdkh);
    CallVariadic(ResultCell.payload, int(p->argWord & kCountMask));
    return FinishWithValue();
}

int AfterParenExpressionStep() {
    if (!AtCloseParen()) RaiseError(errtmip);
    return FinishWithValue();
}

int CloseParenFormStep() {
    RaiseError(errrpar);
}

} // namespace

void CallersCount() {
    Process* p = CurrentProcess;
    p->argWord = StackBase[p->top - 1].payload & 0xFFFF;
}

int RunAsCommands() {
    Process* p = CurrentProcess;
    PushValue(&p->instructions);
    CopyCell(&ResultCell, &p->instructions);
    PushState(AfterCommandList);
    return kStepRunList;
}

int RunAsExpression() {
    Process* p = CurrentProcess;
    PushValue(&p->instructions);
    CopyCell(&ResultCell, &p->instructions);
    if (ListCount(&p->instructions) == 0) {
        PopValue(&p->instructions);
        return PopContinuation();
    }
    PushState(AfterExpressionList);
    return kStepEvaluate;
}

// The chosen element of run, ifelse, dispatch, selectq and carefully; an
// element that is not a list is read into one, as `run` reads a word.
int RunChosenList() {
    if (ResultCell.type != List && ResultCell.type != EmptyList) {
        PushValue(&ResultCell);
        PopList(&ResultCell);
    }
    if (ListCount(&ResultCell) == 0) return FinishWithNothing();
    PushState(AfterChosenList);
    return ValueExpected() ? RunAsExpression() : RunAsCommands();
}

void RestoreContexts() {
    Process* p = CurrentProcess;
    PopValue(&p->askerContext);
    PopValue(&p->context);
}

void RestoreAskl() {
    RestoreContexts();
    LockFlag = PopRawWord() != 0;
}

void RestoreDotPrim() {
    Process* p = CurrentProcess;
    PopValue(&p->primCaller);
    PopValue(&p->primRunning);
    RestoreContexts();
    LockFlag = PopRawWord() != 0;
}

// Puts the variable's saved value back, then `instructions`; drops the body.
void RestoreLoopVariable() {
    Process* p = CurrentProcess;
    Cell name{0, 0, 0};
    PopValue(&name);
    uint32_t r = FindOrMakeLocal(&name);
    ClearCell(&name);
    PopValue(&BindingTable[r].value);
    PopValue(&p->instructions);
    DropSlots(1);
}

void RestoreDotimes() {
    PopRawWord(); // counter
    PopRawWord(); // limit
    RestoreLoopVariable();
}

void RestoreDolist() {
    DropSlots(1); // the rest of the list
    RestoreLoopVariable();
}

void InstallFormSteps() {
    SetStep(RunForm, RunFormStep);
    SetStep(IfForm, IfFormStep);
    SetStep(IfElseForm, IfElseFormStep);
    SetStep(RepeatForm, RepeatFormStep);
    SetStep(StopForm, StopFormStep);
    SetStep(OutputForm, OutputFormStep);
    SetStep(LetForm, LetFormStep);
    SetStep(DispatchForm, DispatchFormStep);
    SetStep(SelectqForm, SelectqFormStep);
    SetStep(AskForm, AskFormStep);
    SetStep(CarefullyForm, CarefullyFormStep);
    SetStep(UnwindProtectForm, UnwindProtectFormStep);
    SetStep(CloseParenForm, CloseParenFormStep);
    SetStep(OpenParenForm, OpenParenFormStep);
    SetStep(LoopForm, LoopFormStep);
    SetStep(DotimesForm, DotimesFormStep);
    SetStep(DolistForm, DolistFormStep);
    SetStep(AsklForm, AsklFormStep);
    SetStep(CoreCoreForm, CoreCoreFormStep);
    SetStep(DotPrimForm, DotPrimFormStep);
    SetStep(RepeatNext, RepeatPass);
    SetStep(AfterCommandList, AfterCommandListStep);
    SetStep(AfterExpressionList, AfterExpressionListStep);
    SetStep(AfterIf, FinishWithValue);
    SetStep(AfterChosenList, FinishWithValue);
    SetStep(AfterSpecValue, AfterSpecValueStep);
    SetStep(LetNext, LetNextStep);
    SetStep(AfterCarefullyBody, AfterCarefullyBodyStep);
    SetStep(AfterAsk, PopFrameAndFinish);
    SetStep(LoopNext, LoopPass);
    SetStep(DotimesStart, DotimesStartStep);
    SetStep(DotimesNext, DotimesNextStep);
    SetStep(DolistStart, DolistStartStep);
    SetStep(DolistNext, DolistPass);
    SetStep(AfterAskl, PopFrameAndFinish);
    SetStep(AfterCoreCore, PopFrameAndFinish);
    SetStep(AfterDotPrim, PopFrameAndFinish);
    SetStep(AfterParenExpression, AfterParenExpressionStep);
    SetStep(AfterParenInput, AfterParenInputStep);
    SetStep(AfterProtectedBody, AfterProtectedBodyStep);
    SetStep(AfterCleanupList, AfterCleanupListStep);
}

} // namespace engine
