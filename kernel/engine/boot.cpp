/*
 * Takes the kernel from program start to the running Engine. KernelMain stores the arguments,
 * settles the decimal separator and calls SetupKernel, then enters at the Boot step that
 * InstallSteps put in place. Because set-up can be repeated, it first resets the engine's shared
 * Cells and flags, and carries the separator over from the earlier state.
 */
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

namespace engine {

using namespace values;

int32_t BootSeed;
int ProgramArgc;
char** ProgramArgv;

namespace {

Process MainRecord;

// The tables were rebuilt: Cells kept from before name nothing now.
void ForgetEngineCells() {
    Cell* cells[] = {&ErrorTemplates, &TraceStartLine, &TraceEndLine, &ProcedureScratch,
                     &ResultCell,     &WorkCell1,      &WorkCell2,    &TmpCell};
    // Plain assignment drops the old payloads without using the tables they pointed into.
    for (Cell* cell : cells)
        *cell = Cell{0, 0, 0};
    EngineDepth = -1;
    LockFlag = false;
    FreezeFlag = 0;
    ProcessDelay = -1;
    SystemTraceFlag = 0;
    CallbackArguments = nullptr;
    CallbackArgumentCount = 0;
}

void InstallSteps() {
    InstallEngineSteps();
    InstallFrameSteps();
    InstallFormSteps();
    InstallConsoleSteps();
    InstallProcessSteps();
}

void ReadTraceLines() {
    // ParseString leaves its list in ResultCell, so each line is moved out before the next parse.
    reader::ParseString("TraceStart 0 0 0");
    MoveCell(&ResultCell, &TraceStartLine);
    reader::ParseString("TraceEnd 0 0 0 0 0");
    MoveCell(&ResultCell, &TraceEndLine);
}

} // namespace

void ApplyUserLocale() {
    std::setlocale(LC_ALL, "");
    const std::lconv* conventions = std::localeconv();
    // Copied out now, because a later setlocale call may overwrite what localeconv returned.
    char separator =
        conventions && conventions->decimal_point ? conventions->decimal_point[0] : '.';
    std::setlocale(LC_NUMERIC, "C");
    // Only a comma is kept; any other separator becomes a full stop.
    reader::SetDecimalSeparator(separator == ',' ? "," : ".");
}

void SetupKernel() {
    // Saved here and set again after InitReader, so the user's choice outlasts the rebuild.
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
    // Must precede every registration below, or the reset would come after entries were made.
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

int KernelMain(int argc, char** argv) {
    ProgramArgc = argc;
    ProgramArgv = argv;
    ApplyUserLocale();
    SetupKernel();
    // BootStep runs the boot line, then ServeLine takes lines one by one. Control returns here
    // when ServeLine gets no line, or an empty one, with the stack at its bottom.
    Engine(Boot);
    return 0;
}

} // namespace engine
