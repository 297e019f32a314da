#include "kernel/engine/processes.h"

#include "kernel/engine/hooks.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <new>

namespace engine {

using namespace values;

namespace {

uint16_t Slots[kProcessSlots];
Process* Records[kProcessSlots]; // the launched Process in each slot in use
uint32_t NextSerial;

bool WakeReached(const Process* p) {
    return int32_t(Now() - uint32_t(p->wakeTime)) >= 0;
}

// A stop request wakes a sleeping Process, but not a paused one.
bool MayRun(const Process* p) {
    return !p->paused && (p->status == kStopRequest || WakeReached(p));
}

// Wake times are compared by signed difference with CurrentTick, so one left
// in the past must not drift a half period behind it, where it would read as
// the future again: a Process that may run is given the current tick.
void RefreshWakeTime(Process* p) {
    if (WakeReached(p)) p->wakeTime = int32_t(Now());
}

Process* Predecessor(Process* p) {
    Process* q = p;
    while (q->next != p)
        q = q->next;
    return q;
}

// The Process with serial n: from the one after the current round to the
// current one itself. The main Process (serial 0) is never found.
Process* FindProcess(uint32_t n) {
    if (n == 0) return nullptr;
    Process* current = CurrentProcess;
    Process* p = current->next;
    for (;;) {
        if (p->serial == n) return p;
        if (p == current) return nullptr;
        p = p->next;
    }
}

// A new Process's stack holds its list and ProcessStart, so that the first
// time it is chosen its instruction loop finds nothing and pops ProcessStart.
void StartStack(Process* p, const Cell* list) {
    Cell* stack = DescriptorOf(&p->valueStackCell).data;
    CopyCell(list, &stack[0]);
    stack[1] = Cell{RawWord, 0, uint32_t(ProcessStart)};
    p->top = 2;
}

void LinkAfterCurrent(Process* p) {
    p->next = CurrentProcess->next;
    CurrentProcess->next = p;
}

void FreeRecord(Process* p) {
    ReleaseProcess(p);
    Slots[p->slot] = kSlotFree;
    Records[p->slot] = nullptr;
    delete p;
}

void SetNothing() {
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// Steps of a launched Process.

int ProcessStartStep() {
    Process* p = CurrentProcess;
    PopValue(&p->instructions);
    PushState(ProcessEnd);
    PushCatchFrame(kRestoreNothing);
    PushState(AfterProcessList);
    return kStepRunList;
}

int AfterProcessListStep() {
    PopFrame();
    return PopContinuation(); // ProcessEnd
}

int ProcessEndStep() {
    EndProcess();
    SetNothing();
    SchedulingPoint();
    return kStepRunList;
}

// waituntil: the saved instructions and the condition stay on the stack
// while the condition is tested; a false one puts the Process to sleep for
// one clock step and tests again when it is next chosen.

int TestCondition() {
    Process* p = CurrentProcess;
    p->argWord = 1;
    CopyCell(&StackBase[p->top - 1], &ResultCell);
    PushState(AfterWaitTest);
    return RunAsExpression();
}

int WaitUntilFormStep() {
    Process* p = CurrentProcess;
    PopList(&WorkCell1);
    PushValue(&p->instructions);
    PushValue(&WorkCell1);
    return TestCondition();
}

int AfterWaitTestStep() {
    Process* p = CurrentProcess;
    if (ResultCell.type == Nothing) RaiseError(errdrep);
    PushValue(&ResultCell);
    if (PopBool()) {
        DropSlots(1);
        PopValue(&p->instructions);
        return FinishWithNothing();
    }
    p->wakeTime = int32_t(Now() + Hooks.tickStepMs);
    SetNothing();
    ClearCell(&p->instructions);
    PushState(WaitRetest);
    SchedulingPoint();
    return kStepRunList;
}

// lock and unlock run their list with LockFlag set or cleared, and put it
// back however the list is left.

int RunLocked(bool lock, int after) {
    PopList(&ResultCell);
    PushRawWord(LockFlag ? 1 : 0);
    PushCleanupFrame(kRestoreLockFlag);
    LockFlag = lock;
    PushState(after);
    return RunAsCommands();
}

int LockFormStep() {
    return RunLocked(true, AfterLock);
}

int UnlockFormStep() {
    return RunLocked(false, AfterUnlock);
}

int AfterLockStep() {
    PopFrame();
    return FinishWithValue();
}

// Primitives.

void LaunchPrimitive() {
    Process* current = CurrentProcess;
    PopList(&WorkCell1);
    Process* p = NewProcess();
    CopyCell(&current->context, &p->context);
    CopyCell(&current->askerContext, &p->askerContext);
    try {
        CopyNamespace(current->slot, p->slot); // the launcher's inputs and locals
    } catch (const RaisedError&) {
        DropNamespace(p->slot);
        FreeRecord(p);
        throw;
    }
    StartStack(p, &WorkCell1);
    LinkAfterCurrent(p);
    SetNothing();
}

void PaskPrimitive() {
    // PopNamespace uses the scratch Cells: the list and the message wait in
    // locals, released if it fails.
    Cell message{0, 0, 0};
    PopValue(&message);
    Cell list{0, 0, 0};
    Cell object{0, 0, 0};
    try {
        PopList(&list);
        PopNamespace(&object);
        Process* p = NewProcess();
        p->context = object;
        p->askerContext = object;
        MoveCell(&message, &p->startupMessage);
        StartStack(p, &list);
        LinkAfterCurrent(p);
    } catch (const RaisedError&) {
        ClearCell(&message);
        ClearCell(&list);
        throw;
    }
    ClearCell(&list);
    SetNothing();
}

void PwhoPrimitive() {
    MakeNumber(CurrentProcess->serial, &ResultCell);
}

Process* PopProcess() {
    return FindProcess(uint32_t(PopInteger()));
}

void PausePrimitive() {
    if (Process* p = PopProcess()) p->paused = 1;
    SetNothing();
}

void ResumePrimitive() {
    if (Process* p = PopProcess()) p->paused = 0;
    SetNothing();
}

void PausedPrimitive() {
    Process* p = PopProcess();
    MakeBoolean(p && p->paused != 0, &ResultCell);
}

void PstopPrimitive() {
    if (Process* p = PopProcess()) p->status = kStopRequest;
    SetNothing();
}

void StartupMessagePrimitive() {
    CopyCell(&CurrentProcess->startupMessage, &ResultCell);
}

void PpausePrimitive() {
    FreezeFlag = 1;
    SetNothing();
}

void PcontinuePrimitive() {
    FreezeFlag = 0;
    SetNothing();
}

void AvailProcessPrimitive() {
    int32_t n = PopInteger();
    MakeBoolean(FreeSlotCount() > n, &ResultCell);
}

void SetDelayPrimitive() {
    ProcessDelay = PopInteger();
    SetNothing();
}

} // namespace

void ResetProcesses(Process* main) {
    // Their Cells named objects of the tables being rebuilt: drop the records
    // without releasing anything.
    for (Process*& record : Records) {
        delete record;
        record = nullptr;
    }
    for (uint16_t& slot : Slots)
        slot = kSlotFree;
    Slots[main->slot] = kSlotInUse;
    NextSerial = main->serial + 1;
    main->wakeTime = int32_t(Now());
}

Process* NewProcess() {
    int slot = 0;
    while (slot < kProcessSlots && Slots[slot] != kSlotFree)
        slot++;
    if (slot == kProcessSlots) RaiseError(errcsnp);
    Process* p = new Process;
    try {
        InitProcess(p, int16_t(slot), NextSerial);
    } catch (const RaisedError&) {
        ReleaseProcess(p);
        delete p;
        throw;
    }
    Slots[slot] = kSlotInUse;
    Records[slot] = p;
    NextSerial++;
    // Awake now: a wake time of 0 would read as the future once the clock
    // has passed 2^31.
    p->wakeTime = int32_t(Now());
    return p;
}

void EndProcess() {
    Process* p = CurrentProcess;
    Process* before = Predecessor(p);
    DropNamespace(p->slot);
    before->next = p->next;
    SetCurrentProcess(before);
    FreeRecord(p);
}

int FreeSlotCount() {
    int n = 0;
    for (uint16_t slot : Slots)
        n += slot == kSlotFree;
    return n;
}

// Round robin at instruction granularity. When a whole turn of the ring finds
// no Process that may run, the thread waits for the clock's next step
// instead of spinning.
void SchedulingPoint() {
    if (PassSchedulingPoint()) return;
    Process* start = CurrentProcess->next;
    Process* p = start;
    while (!MayRun(p)) {
        if (p->paused) RefreshWakeTime(p);
        p = p->next;
        if (p == start) Hooks.waitForTickStep();
    }
    SetCurrentProcess(p);
    if (p->serial != 0)
        p->wakeTime = int32_t(Now() + ProcessDelay);
    else
        RefreshWakeTime(p);
}

void RestoreNothing() {}

void RestoreLockFlag() {
    LockFlag = PopRawWord() != 0;
}

void InstallProcessSteps() {
    SetStep(ProcessStart, ProcessStartStep);
    SetStep(ProcessEnd, ProcessEndStep);
    SetStep(AfterProcessList, AfterProcessListStep);
    SetStep(WaitUntilForm, WaitUntilFormStep);
    SetStep(AfterWaitTest, AfterWaitTestStep);
    SetStep(WaitRetest, TestCondition);
    SetStep(LockForm, LockFormStep);
    SetStep(UnlockForm, UnlockFormStep);
    SetStep(AfterLock, AfterLockStep);
    SetStep(AfterUnlock, AfterLockStep);
}

void RegisterProcessPrimitives() {
    RegisterSpecialForm("waituntil", 1, WaitUntilForm);
    RegisterSpecialForm("lock", 1, LockForm);
    RegisterSpecialForm("unlock", 1, UnlockForm);
    RegisterPrimitive("launch", 1, LaunchPrimitive);
    RegisterPrimitive("pask", 3, PaskPrimitive);
    RegisterPrimitive("pwho", 0, PwhoPrimitive);
    RegisterPrimitive("pause#", 1, PausePrimitive);
    RegisterPrimitive("resume#", 1, ResumePrimitive);
    RegisterPrimitive("paused?", 1, PausedPrimitive);
    RegisterPrimitive("pstop#", 1, PstopPrimitive);
    RegisterPrimitive("startup-message", 0, StartupMessagePrimitive);
    RegisterPrimitive("ppause", 0, PpausePrimitive);
    RegisterPrimitive("pcontinue", 0, PcontinuePrimitive);
    RegisterPrimitive("availprocess?", 1, AvailProcessPrimitive);
    RegisterPrimitive("setdelay", 1, SetDelayPrimitive);
    RegisterLookupPrimitives();
}

} // namespace engine
