// Steps of the Engine shared between its files. Each step does a bounded
// piece of work and returns the number of the next state or step; the
// dispatch loop in engine.cpp calls them one after another.
#pragma once

#include "kernel/engine/engine.h"

namespace engine {

using StepFn = int (*)();

// Table of every state and step, filled by the Install functions below.
void SetStep(int number, StepFn step);
StepFn StepAt(int number); // the fuzz build wraps every step to bound a run

// Shared steps (engine.cpp).
int PopContinuation();
int FinishWithNothing();
int FinishWithValue();
void SetNothing(values::Cell* cell);
bool IsNothing(const values::Cell* cell);
values::Cell* StackSlot(int index); // StackBase[index]

// A call's start saves `calling` and `argWord` (marked); its end checks that
// exactly n inputs were collected above them, raising errdkh otherwise.
void SaveCaller();
bool CollectedInputs(int n);
void RequireInputs(int n);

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
