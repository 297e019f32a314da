// Steps of the Engine shared between its files. Each step does a bounded
// piece of work and returns the number of the next state or step; the
// dispatch loop in engine.cpp calls them one after another.
#pragma once

#include "kernel/engine/engine.h"
#include "kernel/values/errors.h"

namespace engine {

using StepFn = int (*)();

// Table of every state and step, filled by the Install functions below.
void SetStep(int number, StepFn step);
StepFn StepAt(int number); // the fuzz build wraps every step to bound a run

// Shared steps (engine.cpp).
inline int PopContinuation() {
    return PopState();
}
int FinishWithNothing();
inline void SetNothing(values::Cell* cell) {
    values::MakeCell(values::Nothing, 0, 0, cell);
}
inline bool IsNothing(const values::Cell* cell) {
    return cell->type == values::Nothing;
}
// A call has finished: `calling` moves to WorkCell1, the caller's `calling`
// and `argWord` come back, and the value in ResultCell is ready.
inline int FinishWithValue() {
    values::Process* p = values::CurrentProcess;
    values::MoveCell(&p->calling, &values::WorkCell1);
    p->argWord = PopRawWord();
    values::PopValue(&p->calling);
    return kStepValueReady;
}
values::Cell* StackSlot(int index); // StackBase[index]

// A call's start saves `calling` and `argWord` (marked); its end checks that
// exactly n inputs were collected above them, raising errdkh otherwise. The
// saved argWord carries kCallMark in its aux word (a RawWord's aux is
// otherwise 0). They run for every call: inline.
constexpr uint32_t kCallMark = 0xCA11;
inline void SaveCaller() {
    values::Process* p = values::CurrentProcess;
    values::PushValue(&p->calling);
    PushRawWord(p->argWord);
    values::StackBase[p->top - 1].aux = kCallMark;
}
inline bool CollectedInputs(int n) {
    int slot = values::CurrentProcess->top - 1 - n;
    return slot >= 0 && values::StackBase[slot].type == values::RawWord &&
           values::StackBase[slot].aux == kCallMark;
}
// A binding that changed while the inputs were evaluated, or that the
// call's count and its lookup read differently, takes another number of
// inputs than were collected: running it would leave the stack out of step.
// The mark found must be the call's own: none of the n Cells above it may be
// a call's mark, or a count larger than the inputs collected could find the
// mark of a call further down (and the callee would take the Continuations
// and frames between as its inputs).
inline void RequireInputs(int n) {
    if (!CollectedInputs(n)) values::RaiseError(values::errdkh);
    const values::Cell* above = &values::StackBase[values::CurrentProcess->top - n];
    for (int i = 0; i < n; i++)
        if (above[i].type == values::RawWord && above[i].aux == kCallMark)
            values::RaiseError(values::errdkh);
}

// True when the n Cells at x and y are the same, bit for bit.
inline bool SameCells(const values::Cell* x, const values::Cell* y, int count) {
    for (int i = 0; i < count; i++)
        if (x[i].type != y[i].type || x[i].aux != y[i].aux || x[i].payload != y[i].payload)
            return false;
    return true;
}

// Moves `instructions` past n tokens, as n calls of NextElem would.
inline void SkipTokens(int n) {
    if (n == 0) return;
    values::Cell* list = &values::CurrentProcess->instructions;
    list->aux += uint32_t(n);
    if (list->aux >= values::DescriptorOf(list).size) values::ClearCell(list);
}

// Evaluation of one token (engine.cpp): the colon word in ResultCell is
// replaced by its value (also left in WorkCell1), or errhnv is raised.
void ColonWordValue();

// The loop over the analysed form of the list (loop.cpp): evaluates the
// expression at the start of `instructions`, and the instructions after it
// while it can, and gives the next step; -1 when the token steps must read
// its first token.
int RunCompiled();

// Running lists (forms.cpp), used by the entries and the console too.
int RunAsCommands();      // the list is in ResultCell
int RunAsExpression();    // the list is in ResultCell
int RunChosenList();      // by the low byte of argWord
void CallersCount();      // argWord = low 16 bits of the saved argWord
void PushTopLevelFrame(); // saved state and a CatchFrame; status = 0
int TopLevelLine();       // the list is in ResultCell

// Procedure frames (frames.cpp).
int EnterUserProcedure(); // the procedure list is in ResultCell
int InnermostProcFrame(); // frame index of the innermost ProcFrame, or 0

// Console (console.cpp).
void ShowError();

// Frame handlers.
void RestoreTopLevel();
void RestoreContexts();
void RestoreAskl();
void RestoreDotPrim();
void RestoreDotimes();
void RestoreDolist();

void InstallEngineSteps();
void InstallFrameSteps();
void InstallFormSteps();
void InstallConsoleSteps();

} // namespace engine
