// The Engine's state numbers. A Continuation on the value stack carries one
// of them; a SpecialForm binding's payload is the state of its form. The
// numbers are part of the kernel's interface and never change.
#pragma once

namespace engine {

enum EngineState : int {
    ValueEmptyList = 0,
    ValueList = 1,
    ValueNumber = 2,
    ValueBoolean = 3,
    QuotedWordToken = 4,
    ColonWordToken = 5,
    CallWord = 6,
    StringToken = 7,
    ColonListToken = 8,
    Boot = 11,
    EvaluateEntry = 12,
    CallbackEntry = 13,
    RunForm = 14,
    IfForm = 15,
    IfElseForm = 16,
    RepeatForm = 17,
    StopForm = 18,
    OutputForm = 19,
    LetForm = 20,
    DispatchForm = 21,
    SelectqForm = 22,
    AskForm = 23,
    WaitUntilForm = 24,
    CarefullyForm = 25,
    UnwindProtectForm = 26,
    PauseForm = 27,
    ProcessStart = 28,
    ProcessEnd = 29,
    CloseParenForm = 30,
    OpenParenForm = 31,
    CoForm = 32,
    GotoForm = 33,
    LoopForm = 34,
    DotimesForm = 35,
    DolistForm = 36,
    LockForm = 37,
    UnlockForm = 38,
    AsklForm = 39,
    CoreCoreForm = 40,
    DotPrimForm = 41,
    AfterInstruction = 42,
    AfterInput = 43,
    ProcedureReturn = 44,
    RepeatNext = 45,
    AfterCommandList = 47,
    AfterExpressionList = 48,
    AfterIf = 49,
    AfterChosenList = 50,
    AfterTopLine = 51,
    PauseLoop = 52,
    LinkLoop = 53,
    BreakLoop = 54,
    CallBuiltin = 55,
    EnterBody = 56,
    AfterSpecValue = 57,
    LetNext = 58,
    EvaluateExit = 59,
    AfterCarefullyBody = 60,
    AfterAsk = 61,
    LoopNext = 63,
    DotimesStart = 64,
    DotimesNext = 65,
    DolistStart = 66,
    DolistNext = 67,
    AfterProcessList = 68,
    AfterLock = 69,
    AfterAskl = 70,
    AfterCoreCore = 71,
    AfterBootLine = 72,
    AfterDotPrim = 73,
    CallbackExit = 74,
    AfterParenExpression = 75,
    AfterParenInput = 76,
    AfterProtectedBody = 77,
    AfterWaitTest = 78,
    WaitRetest = 79,
    AfterUnlock = 80,
    AfterCleanupList = 81,
    TailBodyReturn = 82,
    AfterTraceEntry = 83,
    AfterTraceExit = 84,
    TraceEndDone = 85,
    TraceStartDone = 86,
    kStateCount = 87,
};

// Steps of the dispatch loop that are never pushed as Continuations: they
// only name the next piece of work inside one pass of the loop.
enum EngineStep : int {
    kStepEvaluate = 100,   // evaluate one expression from `instructions`
    kStepDispatch = 101,   // dispatch on the token in ResultCell
    kStepValueReady = 102, // ResultCell holds a value: infix check, then pop
    kStepCollect = 103,    // collect the inputs of the call in progress
    kStepRunList = 104,    // run `instructions` as commands
    kStepFinishCall = 105, // a call has finished: restore `calling`, `argWord`
    kStepFinishNothing = 106,
    kStepPop = 107,   // pop the next Continuation
    kStepLeave = 108, // leave the Engine (a nested entry is done)
    kStepCount = 109,
};

} // namespace engine
