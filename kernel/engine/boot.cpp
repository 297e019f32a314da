/*
 * Builds the Engine's starting state on one static main Process and can keep a single copy of it
 * to return to. Clearing comes before the values tables are rebuilt, and set-up after. Save and
 * restore copy raw Cells, so a saved copy is valid only with the tables it was taken from.
 */
#include "kernel/engine/boot.h"

#include "kernel/engine/debugging.h"
#include "kernel/engine/hooks.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <iterator>

namespace engine {

using namespace values;

int32_t BootSeed;

namespace {

std::atomic<uint32_t> StillClock{0};
void WaitForNothing() {}
void SeedNothing(int32_t) {}

} // namespace

HostHooks Hooks = {&StillClock, 20, WaitForNothing, SeedNothing};

namespace {

Process MainRecord;

// Clearing, saving and restoring all loop over this list, so a Cell added here joins all three and
// the saved array grows with it.
Cell* const kEngineCells[] = {&ErrorTemplates, &TraceStartLine, &TraceEndLine, &ProcedureScratch};

void ResetEngineFlags() {
    // No Engine entry is running; the code pool refuses to start a new round only at depths above
    // 0.
    EngineDepth = -1;
    LockFlag = false;
    FreezeFlag = 0;
    ProcessDelay = -1;
    SystemTraceFlag = 0;
    CallbackArguments = nullptr;
    CallbackArgumentCount = 0;
}

struct EngineState {
    Process main;
    Cell engineCells[std::size(kEngineCells)];
} Saved;

void InstallSteps() {
    InstallEngineSteps();
    InstallFrameSteps();
    InstallFormSteps();
    InstallConsoleSteps();
    InstallProcessSteps();
}

void ReadTraceLines() {
    // Each parse leaves its list in ResultCell, so it is moved out before the next parse replaces
    // it.
    reader::ParseString("TraceStart 0 0 0");
    MoveCell(&ResultCell, &TraceStartLine);
    reader::ParseString("TraceEnd 0 0 0 0 0");
    MoveCell(&ResultCell, &TraceEndLine);
}

} // namespace

// Cells kept from before the tables are rebuilt name nothing then.
void ClearEngineState() {
    for (Cell* cell : kEngineCells)
        *cell = Cell{0, 0, 0};
    for (Cell* cell : {&ResultCell, &WorkCell1, &WorkCell2, &TmpCell})
        *cell = Cell{0, 0, 0};
    ResetEngineFlags();
    CurrentProcess = nullptr;
    StackBase = nullptr;
}

void SetupEngine() {
    InitProcess(&MainRecord, 0, 0);
    MainProcess = &MainRecord;
    SetCurrentProcess(&MainRecord);
    InstallSteps();
    // Emptying the registry must come before the Engine's primitives are registered, or they would
    // be lost.
    ResetRegistry();
    ReadTraceLines();
    RegisterEnginePrimitives();
}

void SaveEngineState() {
    Saved.main = MainRecord;
    for (size_t i = 0; i < std::size(kEngineCells); i++)
        Saved.engineCells[i] = *kEngineCells[i];
}

// The Cells put back name the objects of the restored tables, so they are
// copied as they are, without counting.
void RestoreEngineState() {
    MainRecord = Saved.main;
    MainProcess = &MainRecord;
    SetCurrentProcess(&MainRecord);
    for (size_t i = 0; i < std::size(kEngineCells); i++)
        *kEngineCells[i] = Saved.engineCells[i];
    ResetEngineFlags();
    ResetDebugging();
    ResetProcesses(&MainRecord);
}

} // namespace engine
