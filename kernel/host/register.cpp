/*
 * Binds names to the host's functions for files, timing and the process environment, each with its
 * count of inputs. Nothing is started here: SetupHostServices starts the clock thread and sets the
 * base that `timer` counts from, so it has to run first.
 */
#include "kernel/host/register.h"

#include "kernel/engine/registry.h"
#include "kernel/host/environment.h"
#include "kernel/host/files.h"
#include "kernel/host/timing.h"

namespace host {

using engine::RegisterPrimitive;

void RegisterHostPrimitives() {
    // Files and enciphered files.
    RegisterPrimitive("filesize", 1, FileSizePrimitive);
    RegisterPrimitive("filetostring", 1, FileToStringPrimitive);
    RegisterPrimitive("filetomemory", 1, FileToMemoryPrimitive);
    RegisterPrimitive("filetoglobal", 1, FileToGlobalPrimitive);
    RegisterPrimitive("memorytofile", 3, MemoryToFilePrimitive);
    RegisterPrimitive("savestring", 2, SaveStringPrimitive);
    RegisterPrimitive(".quit", 0, QuitPrimitive);
    RegisterPrimitive("fload", 1, FloadPrimitive);
    RegisterPrimitive("eload", 1, EloadPrimitive);
    RegisterPrimitive("encodefile", 2, EncodeFilePrimitive);
    RegisterPrimitive("file?", 1, FileExistsPrimitive);
    // Timing.
    RegisterPrimitive("timer", 0, TimerPrimitive);
    // Moves the base `timer` subtracts; `timer` gives whole tenths of a second, so 2350 ms after a
    // reset it reads 23.
    RegisterPrimitive("resett", 0, ResetTimerPrimitive);
    // Counts in tenths of a second, so 5 means 500 ms; with other Processes in the ring only the
    // calling one is delayed.
    RegisterPrimitive("wait", 1, WaitPrimitive);
    // Counts in milliseconds and blocks the Engine's thread, so the other Processes stand still
    // too.
    RegisterPrimitive("sleep", 1, SleepPrimitive);
    // Process environment.
    RegisterPrimitive("speakDBCS", 1, SpeakDbcsPrimitive);
    RegisterPrimitive("setmainargs", 2, SetMainArgsPrimitive);
    RegisterPrimitive("getmainargs", 1, GetMainArgsPrimitive);
    RegisterPrimitive("getmaininstance", 0, GetMainInstancePrimitive);
    RegisterPrimitive("setmessagewindow", 1, SetMessageWindowPrimitive);
    RegisterPrimitive("geturl", 2, GetUrlPrimitive);
    RegisterPrimitive("bootprefix", 0, BootPrefixPrimitive);
    RegisterPrimitive("setprefix", 1, SetPrefixPrimitive);
    // Same function as `setprefix`, so a change to it reaches both names.
    RegisterPrimitive("chdir", 1, SetPrefixPrimitive);
    RegisterPrimitive("charsize", 1, CharSizePrimitive);
    RegisterPrimitive("chartype", 1, CharTypePrimitive);
    RegisterPrimitive("charmode", 0, CharModePrimitive);
    RegisterPrimitive("setcharmode", 1, SetCharModePrimitive);
}

} // namespace host
