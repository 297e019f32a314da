/*
 * Drives a single serial port from Logo, its handle shared by the handlers through Port. With no
 * port open, the line settings and RTS calls raise an error, while sending and clearing quietly do
 * nothing and receiving gives -1.
 */
#include "kernel/devices/serial.h"

#include "kernel/engine/registry.h"
#include "kernel/values/values.h"
#include "platform/serial.h"

namespace devices {

using namespace values;

namespace {

platform::SerialPort Port = platform::kNoSerialPort;

void NoOutput() {
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// A failed settings call names the input it was given.
void FailWithNumber(double shown) {
    // ResultCell must hold the value before the raise. The callers rely on RaiseError not
    // returning, since NoOutput would overwrite it.
    MakeNumber(shown, &ResultCell);
    RaiseError(errdnl);
}

} // namespace

void CloseSerialPort() {
    platform::CloseSerial(Port);
    Port = platform::kNoSerialPort;
}

// The open port is closed first, so a failed open leaves no port open.
void SerialInitPrimitive() {
    int32_t baud = PopInteger();
    Cell name{0, 0, 0};
    PopWord(&name);
    CloseSerialPort();
    Port = platform::OpenSerial(TextOf(&name), baud);
    if (Port == platform::kNoSerialPort) {
        MoveCell(&name, &ResultCell);
        RaiseError(errdnl);
    }
    ClearCell(&name);
    NoOutput();
}

void SetBaudPrimitive() {
    // Popped in reverse: stop bits were the last input given.
    int32_t stopBits = PopInteger();
    int32_t parity = PopInteger();
    int32_t baud = PopInteger();
    if (Port == platform::kNoSerialPort || !platform::SetSerialLine(Port, baud, parity, stopBits))
        FailWithNumber(baud);
    NoOutput();
}

void RtsEnablePrimitive() {
    int on = PopBool();
    if (Port == platform::kNoSerialPort || !platform::SetSerialRts(Port, on != 0)) {
        MakeBoolean(on != 0, &ResultCell);
        RaiseError(errdnl);
    }
    NoOutput();
}

void SerialSendPrimitive() {
    int32_t byte = PopInteger();
    // Only the low eight bits go out: 300 is sent as 44, and -1 as 255.
    if (Port != platform::kNoSerialPort) platform::SerialWriteByte(Port, uint8_t(byte & 0xFF));
    NoOutput();
}

void SerialRecvPrimitive() {
    // A number is always given, so a caller tells a byte from none by its sign.
    int byte = Port == platform::kNoSerialPort ? -1 : platform::SerialPollByte(Port);
    MakeNumber(byte, &ResultCell);
}

void ClearComPrimitive() {
    // Polls until a negative result, so bytes that arrive during the loop are dropped too.
    if (Port != platform::kNoSerialPort)
        while (platform::SerialPollByte(Port) >= 0) {
        }
    NoOutput();
}

void RegisterSerialPrimitives() {
    using engine::RegisterPrimitive;
    RegisterPrimitive(".serialinit", 2, SerialInitPrimitive);
    RegisterPrimitive(".setbaud", 3, SetBaudPrimitive);
    RegisterPrimitive(".rtsenable", 1, RtsEnablePrimitive);
    RegisterPrimitive(".send", 1, SerialSendPrimitive);
    RegisterPrimitive(".recc", 0, SerialRecvPrimitive);
    RegisterPrimitive(".clearcom", 0, ClearComPrimitive);
}

} // namespace devices
