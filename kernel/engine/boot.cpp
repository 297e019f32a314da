#include "kernel/engine/boot.h"

#include "kernel/devices/com.h"
#include "kernel/devices/serial.h"
#include "kernel/engine/debugging.h"
#include "kernel/engine/internal.h"
#include "kernel/engine/processes.h"
#include "kernel/engine/registry.h"
#include "kernel/host/midi.h"
#include "kernel/host/mousetrap.h"
#include "kernel/host/native_call.h"
#include "kernel/host/records.h"
#include "kernel/host/register.h"
#include "kernel/host/services.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <clocale>
#include <iterator>

namespace engine {

using namespace values;

int32_t BootSeed;
int ProgramArgc;
char** ProgramArgv;

namespace {

Process MainRecord;

Cell* const kEngineCells[] = {&ErrorTemplates, &TraceStartLine, &TraceEndLine, &ProcedureScratch};

void ResetEngineFlags() {
    EngineDepth = -1;
    LockFlag = false;
    FreezeFlag = 0;
    ProcessDelay = -1;
    SystemTraceFlag = 0;
    CallbackArguments = nullptr;
    CallbackArgumentCount = 0;
}

// The tables were rebuilt: Cells kept from before name nothing now.
void ForgetEngineCells() {
    for (Cell* cell : kEngineCells)
        *cell = Cell{0, 0, 0};
    for (Cell* cell : {&ResultCell, &WorkCell1, &WorkCell2, &TmpCell})
        *cell = Cell{0, 0, 0};
    ResetEngineFlags();
}

struct KernelState {
    Process main;
    Cell engineCells[std::size(kEngineCells)];
    char separator;
} Saved;

void InstallSteps() {
    InstallEngineSteps();
    InstallFrameSteps();
    InstallFormSteps();
    InstallConsoleSteps();
    InstallProcessSteps();
}

void ReadTraceLines() {
    reader::ParseString("TraceStart 0 0 0");
    MoveCell(&ResultCell, &TraceStartLine);
    reader::ParseString("TraceEnd 0 0 0 0 0");
    MoveCell(&ResultCell, &TraceEndLine);
}

} // namespace

void ApplyUserLocale() {
    std::setlocale(LC_ALL, "");
    const std::lconv* conventions = std::localeconv();
    char separator =
        conventions && conventions->decimal_point ? conventions->decimal_point[0] : '.';
    std::setlocale(LC_NUMERIC, "C");
    reader::SetDecimalSeparator(separator == ',' ? "," : ".");
}

void SetupKernel() {
    char separator = reader::DecimalSeparator;
    ForgetEngineCells();
    CurrentProcess = nullptr;
    StackBase = nullptr;
    InitValues(); // heap and object table, names and case table, bindings with sys and prim
    reader::InitReader();
    reader::SetDecimalSeparator(separator == ',' ? "," : ".");
    InitProcess(&MainRecord, 0, 0);
    MainProcess = &MainRecord;
    SetCurrentProcess(&MainRecord);
    InstallSteps();
    ResetRegistry();
    ReadTraceLines();
    RegisterEnginePrimitives();
    primitives::RegisterVocabulary();
    RegisterProcessPrimitives();
    host::SetupHostServices();
    ResetProcesses(&MainRecord);
    host::RegisterHostPrimitives();
    host::RegisterMidiPrimitives();
    host::RegisterMouseTrapPrimitives();
    devices::RegisterSerialPrimitives();
    host::RegisterRecordPrimitives();
    host::RegisterNativeBridge();
    devices::RegisterComBridge();
    RegisterConsole();
}

void SaveKernelState() {
    SaveValues();
    Saved.main = MainRecord;
    for (size_t i = 0; i < std::size(kEngineCells); i++)
        Saved.engineCells[i] = *kEngineCells[i];
    Saved.separator = reader::DecimalSeparator;
}

// The Cells put back name the objects of the restored tables, so they are
// copied as they are, without counting.
void RestoreKernelState() {
    RestoreValues();
    MainRecord = Saved.main;
    MainProcess = &MainRecord;
    SetCurrentProcess(&MainRecord);
    for (size_t i = 0; i < std::size(kEngineCells); i++)
        *kEngineCells[i] = Saved.engineCells[i];
    ResetEngineFlags();
    ResetDebugging();
    reader::InitReader();
    reader::SetDecimalSeparator(Saved.separator == ',' ? "," : ".");
    primitives::HexOutputRequested = false;
    primitives::SeedRandom(BootSeed);
    ResetProcesses(&MainRecord);
}

int KernelMain(int argc, char** argv) {
    ProgramArgc = argc;
    ProgramArgv = argv;
    ApplyUserLocale();
    SetupKernel();
    Engine(Boot);
    return 0;
}

} // namespace engine
