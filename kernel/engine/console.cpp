// The top-level line and the console loop, and the three ways into the
// Engine: Boot, and the nested entries for native code.

#include "kernel/engine/console.h"

#include "kernel/engine/boot.h"
#include "kernel/engine/hooks.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/messages.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/values.h"

#include <cstring>
#include <ctime>

namespace engine {

using namespace values;

namespace {

constexpr const char* kStandardBootLine =
    "ifelse file? word bootprefix \"app.dll [eload \"app.dll startup][run filetostring word "
    "bootprefix \"kv.ini]";

std::string BootLine = kStandardBootLine;
LineSource Lines;

int AfterTopLineStep() {
    PopFrame();
    return PopContinuation();
}

// Sends the prompt and runs the next line as a top-level line that comes
// back to LinkLoop. Without a line (an empty one, or none left) the loop
// ends: the Continuation below it goes on, and at the bottom of the stack
// the entry is left.
int ServeLine() {
    SendOnLink("ok\r\n");
    std::string line;
    bool got = Lines && Lines(&line);
    if (!got || line.empty() || line[0] == 0) {
        if (CurrentProcess->top == 0) return kStepLeave;
        return PopContinuation();
    }
    reader::ParseString(line.c_str());
    PushState(LinkLoop);
    return TopLevelLine();
}

int LinkLoopStep() {
    ShowError();
    return ServeLine();
}

int BootStep() {
    ReadErrorTemplates();
    BootSeed = int32_t(std::time(nullptr));
    Hooks.seedRandom(BootSeed);
    reader::ParseString(BootLine.c_str());
    PushState(AfterBootLine);
    return TopLevelLine();
}

int AfterBootLineStep() {
    ShowError();
    return ServeLine();
}

// A nested entry runs under a catch frame of its own, with the interrupted
// work's status saved below it, and with no running procedure, so that
// neither an error nor `stop` or `output` reaches the interrupted work.
void BeginNestedEntry() {
    Process* p = CurrentProcess;
    EnsureStack();
    PushRawWord(uint32_t(uint16_t(p->status)));
    PushState(EvaluateExit);
    PushTopLevelFrame();
    ClearCell(&p->running);
}

int EvaluateEntryStep() {
    BeginNestedEntry();
    CurrentProcess->argWord = 1; // a value is expected
    PushState(AfterTopLine);
    return RunAsExpression();
}

// Leaves a nested entry: an error that stopped at its catch frame is shown
// on the console and the entry gives Nothing.
int EvaluateExitStep() {
    Process* p = CurrentProcess;
    if (p->status != 0) {
        ShowError();
        SetNothing(&ResultCell);
    }
    p->status = int16_t(PopRawWord());
    return kStepLeave;
}

int CallbackEntryStep() {
    Process* p = CurrentProcess;
    BeginNestedEntry();
    ClearCell(&p->instructions);
    Cell object{0, 0, 0};
    PushValue(&WorkCell1);
    PopNamespace(&object);
    PushValue(&p->context);
    PushValue(&p->askerContext);
    CopyCell(&p->context, &p->askerContext);
    p->context = object;
    PushCleanupFrame(kRestoreContexts);
    PushState(CallbackExit);
    // The call, with its inputs taken from the argument words.
    SaveCaller();
    CopyCell(&ResultCell, &p->calling);
    p->argWord = InputCount(&ResultCell);
    int n = int(p->argWord & kCountMask);
    Cell input{0, 0, 0};
    for (int i = 0; i < n; i++) {
        EnsureStack();
        MakeNumber(double(i < CallbackArgumentCount ? CallbackArguments[i] : 0), &input);
        PushValue(&input);
    }
    p->argWord &= ~kCountMask;
    return kStepCollect;
}

int CallbackExitStep() {
    PopFrame();               // the contexts
    PopFrame();               // the entry's catch frame
    return PopContinuation(); // EvaluateExit
}

} // namespace

void SetLineSource(LineSource source) {
    Lines = source;
}

LineSource CurrentLineSource() {
    return Lines;
}

void SetBootLine(const char* text) {
    BootLine = text;
}

const char* BootLineText() {
    return BootLine.c_str();
}

void SendOnLink(const char* text) {
    reader::ConsoleOutput output = reader::CurrentConsoleOutput();
    if (output) output(text, std::strlen(text));
}

void PushTopLevelFrame() {
    Process* p = CurrentProcess;
    PushValue(&p->instructions);
    PushValue(&p->calling);
    PushValue(&p->running);
    PushRawWord(p->argWord);
    PushValue(&p->context);
    PushCatchFrame(kRestoreTopLevel);
    p->status = 0;
}

void RestoreTopLevel() {
    Process* p = CurrentProcess;
    PopValue(&p->context);
    p->argWord = PopRawWord();
    PopValue(&p->running);
    PopValue(&p->calling);
    PopValue(&p->instructions);
}

int TopLevelLine() {
    Process* p = CurrentProcess;
    PushTopLevelFrame();
    MoveCell(&ResultCell, &p->instructions);
    PushState(AfterTopLine);
    return kStepRunList;
}

void ShowError() {
    if (CurrentProcess->status == 0) return;
    // A stop request from the console that came after the line's last
    // expression was never raised: report it as the stop error.
    if (values::TakeUnraisedStop() && CurrentProcess->status == kStopRequest)
        values::FormatErrorMessage(values::errstop);
    reader::PrintText(CurrentProcess->errorText);
    reader::PrintText("\r\n");
}

void InstallConsoleSteps() {
    SetStep(AfterTopLine, AfterTopLineStep);
    SetStep(LinkLoop, LinkLoopStep);
    SetStep(Boot, BootStep);
    SetStep(AfterBootLine, AfterBootLineStep);
    SetStep(EvaluateEntry, EvaluateEntryStep);
    SetStep(EvaluateExit, EvaluateExitStep);
    SetStep(CallbackEntry, CallbackEntryStep);
    SetStep(CallbackExit, CallbackExitStep);
}

} // namespace engine
