#include "kernel/devices/link_primitives.h"

#include "kernel/devices/link.h"
#include "kernel/engine/engine.h"
#include "kernel/host/timing.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/values.h"

namespace devices {

using namespace values;

namespace {

void SendBytes(const char* text, size_t length) {
    LinkSend(text, length);
}

// Reads and drops n bytes of data the kernel could not keep, so that the
// link stays in step with the console.
void DropData(uint32_t n) {
    char scratch[256];
    while (n > 0) {
        // For n = 600 the reads take 256, 256 and 88 bytes.
        uint32_t take = n < sizeof scratch ? n : sizeof scratch;
        LinkReadExact(scratch, take);
        n -= take;
    }
}

// Prints a value for `sendl` or `send`: a long list stops at the stop
// request, and the printer's modes are put back however printing ends. A
// stopped line is ended, so that "Stopped." stands on a line of its own.
void PrintStoppable(Cell* value, bool hex) {
    reader::HexMode = hex;
    reader::ConsolePrintingStops = true;
    try {
        reader::PrintValue(value);
    } catch (const RaisedError&) {
        reader::HexMode = false;
        reader::ConsolePrintingStops = false;
        ClearCell(value);
        reader::PrintText("\r\n");
        throw;
    }
    reader::HexMode = false;
    reader::ConsolePrintingStops = false;
}

// Ctrl-C at the console: the same request as `pstop#` on the main Process.
void StopMainProcess() {
    if (engine::MainProcess) RaiseStopRequestFromOutside(&engine::MainProcess->status);
}

} // namespace

void TcpInitPrimitive() {
    LinkStart();
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void DebugPrimitive() {
    // Inputs come off the stack last first, so the port precedes the address.
    int32_t port = PopInteger();
    Cell address{0, 0, 0};
    PopWord(&address);
    LinkConnect(TextOf(&address), port);
    ClearCell(&address);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void SendlPrimitive() {
    Cell value{0, 0, 0};
    PopValue(&value);
    PrintStoppable(&value, primitives::HexOutputRequested);
    reader::PrintText("\r\n");
    ClearCell(&value);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void SendPrimitive() {
    Cell value{0, 0, 0};
    PopValue(&value);
    PrintStoppable(&value, false);
    ClearCell(&value);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void ReadstringPrimitive() {
    // Ctrl-C stops a line that waits for data that never comes; once the
    // data has begun, it is read whole, so the link stays in step.
    LinkAwaitBytes(CheckInterrupt);
    uint32_t n = LinkReadInt32();
    int code = CatchRaise([n] { NewTextObject(&ResultCell, n); });
    if (code != 0) {
        DropData(n);
        RaiseError(code);
    }
    LinkReadExact(StringData(&ResultCell), n); // reading allocates nothing
}

// Each row's input count must equal the number of pops its handler makes.
const LinkPrimitive kLinkPrimitives[5] = {
    {".tcpinit", 0, TcpInitPrimitive},      {".debug", 2, DebugPrimitive},
    {"sendl", 1, SendlPrimitive},           {"send", 1, SendPrimitive},
    {"readstring", 0, ReadstringPrimitive},
};

void UseLinkAsConsole() {
    reader::SetConsoleOutput(SendBytes);
    SetLinkInterruptHandler(StopMainProcess);
    host::SetTimingStepHook(LinkPollInterrupt);
}

} // namespace devices
