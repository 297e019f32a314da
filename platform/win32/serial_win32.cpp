/*
 * Drives a serial port through a Win32 file handle carried in the SerialPort value. Opening sets 8
 * data bits, no parity, one stop bit and no flow control, with reads that wait. Later line changes
 * read the current settings, alter a few fields and write them back, so the rest stays as opened.
 * A poll switches the port to immediate timeouts for one read and then back.
 */
#include "platform/serial.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE HandleOf(SerialPort port) {
    return reinterpret_cast<HANDLE>(port);
}

// Normal timeouts are all zero (a read waits for its bytes); a polling read
// uses the maximum read interval and nothing else, so it returns at once
// with what has arrived.
bool SetTimeouts(HANDLE h, bool polling) {
    COMMTIMEOUTS t{};
    if (polling) t.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(h, &t) != 0;
}

void ApplyOpenSettings(DCB* dcb, int32_t baud) {
    dcb->BaudRate = DWORD(baud);
    dcb->ByteSize = 8;
    dcb->Parity = NOPARITY;
    dcb->StopBits = ONESTOPBIT;
    dcb->fBinary = TRUE;
    dcb->fParity = FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fDtrControl = DTR_CONTROL_DISABLE;
    dcb->fRtsControl = RTS_CONTROL_DISABLE;
    dcb->fOutX = FALSE;
    dcb->fInX = FALSE;
}

} // namespace

SerialPort OpenSerial(const char* name, int32_t baud) {
    HANDLE h =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kNoSerialPort;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = SetupComm(h, 2048, 2048) && GetCommState(h, &dcb);
    if (ok) {
        ApplyOpenSettings(&dcb, baud);
        ok = SetCommState(h, &dcb) && SetTimeouts(h, false);
    }
    // A port that opened but refused a setting is closed here, so the caller gets either a fully
    // configured port or kNoSerialPort.
    if (!ok) {
        CloseHandle(h);
        return kNoSerialPort;
    }
    return reinterpret_cast<SerialPort>(h);
}

void CloseSerial(SerialPort port) {
    if (port != kNoSerialPort) CloseHandle(HandleOf(port));
}

bool SetSerialLine(SerialPort port, int32_t baud, int32_t parity, int32_t stopBits) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(HandleOf(port), &dcb)) return false;
    dcb.BaudRate = DWORD(baud);
    // Both codes go to the driver as Win32 numbers: parity 2 is even and stop bits 2 is two, while
    // stop bits 1 would mean one and a half.
    dcb.Parity = BYTE(parity);
    dcb.StopBits = BYTE(stopBits);
    return SetCommState(HandleOf(port), &dcb) != 0;
}

bool SetSerialRts(SerialPort port, bool on) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(HandleOf(port), &dcb)) return false;
    dcb.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    return SetCommState(HandleOf(port), &dcb) != 0;
}

void SerialWriteByte(SerialPort port, uint8_t byte) {
    DWORD written = 0;
    WriteFile(HandleOf(port), &byte, 1, &written, nullptr);
}

int SerialPollByte(SerialPort port) {
    HANDLE h = HandleOf(port);
    uint8_t byte = 0;
    DWORD got = 0;
    bool ok = SetTimeouts(h, true) && ReadFile(h, &byte, 1, &got, nullptr);
    SetTimeouts(h, false);
    // The byte widens without a sign, so 0xFF comes back as 255 and stays distinct from -1, which
    // means nothing was read.
    return ok && got == 1 ? byte : -1;
}

} // namespace platform
