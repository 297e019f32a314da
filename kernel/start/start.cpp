/*
 * Brings the kernel up from nothing and can put it back to a kept start. KernelMain reads the
 * locale, builds the tables and enters the Engine; the save and restore pair stands in for a
 * second set-up. InitReader resets the printer's decimal separator to ".", so both SetupKernel and
 * RestoreKernelState carry the separator across that call.
 */
#include "kernel/start/start.h"

#include "kernel/devices/com.h"
#include "kernel/devices/serial.h"
#include "kernel/engine/boot.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/hooks.h"
#include "kernel/engine/processes.h"
#include "kernel/host/midi.h"
#include "kernel/host/mousetrap.h"
#include "kernel/host/native_call.h"
#include "kernel/host/records.h"
#include "kernel/host/register.h"
#include "kernel/host/services.h"
#include "kernel/host/timing.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/start/console_link.h"
#include "kernel/values/values.h"

#include <clocale>

namespace start {

int ProgramArgc;
char** ProgramArgv;

namespace {

char SavedSeparator;

// A first character other than a comma becomes a full stop, so the NUL of an empty locale string
// ends as "." too.
void KeepSeparator(char separator) {
    reader::SetDecimalSeparator(separator == ',' ? "," : ".");
}

void HandHooksToEngine() {
    engine::Hooks.tick = &host::CurrentTick;
    engine::Hooks.tickStepMs = host::kTickStepMs;
    engine::Hooks.waitForTickStep = host::WaitForTickStep;
    engine::Hooks.seedRandom = primitives::SeedRandom;
}

} // namespace

void ApplyUserLocale() {
    std::setlocale(LC_ALL, "");
    const std::lconv* conventions = std::localeconv();
    char separator =
        conventions && conventions->decimal_point ? conventions->decimal_point[0] : '.';
    // The separator must be taken out before this call, which changes the conventions that
    // localeconv reports and may overwrite the structure read above.
    std::setlocale(LC_NUMERIC, "C");
    KeepSeparator(separator);
}

void SetupKernel() {
    char separator = reader::DecimalSeparator;
    engine::ClearEngineState();
    values::InitValues(); // heap and object table, names and case table, bindings with sys and prim
    reader::InitReader();
    KeepSeparator(separator);
    HandHooksToEngine();
    engine::SetupEngine();
    primitives::RegisterVocabulary();
    engine::RegisterProcessPrimitives();
    host::SetupHostServices();
    engine::ResetProcesses(engine::MainProcess); // awake on the clock just started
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
    values::SaveValues();
    engine::SaveEngineState();
    SavedSeparator = reader::DecimalSeparator;
}

// Needs an earlier SaveKernelState, whose copies it puts back.
void RestoreKernelState() {
    values::RestoreValues();
    engine::RestoreEngineState();
    reader::InitReader();
    KeepSeparator(SavedSeparator);
    primitives::HexOutputRequested = false;
    // Seeding again keeps the random draws of one run from carrying over into the next.
    primitives::SeedRandom(engine::BootSeed);
}

int KernelMain(int argc, char** argv) {
    ProgramArgc = argc;
    ProgramArgv = argv;
    // The locale comes first because SetupKernel preserves whatever separator it finds.
    ApplyUserLocale();
    SetupKernel();
    engine::Engine(engine::Boot);
    return 0;
}

} // namespace start
