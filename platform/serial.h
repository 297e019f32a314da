// One serial port, behind the platform interface: termios on the device path
// on POSIX, the communications API on the device name on Windows.
#pragma once

#include <cstdint>

namespace platform {

using SerialPort = intptr_t;
constexpr SerialPort kNoSerialPort = 0;

// Parity and stop-bit codes as the Windows device-control block has them.
enum SerialParity { kParityNone = 0, kParityOdd, kParityEven, kParityMark, kParitySpace };
enum SerialStopBits { kStopOne = 0, kStopOneAndHalf, kStopTwo };

// Opens the named device for reading and writing, unshared, with queues of
// 2048 bytes and raw 8N1 lines at `baud`: no flow control, DTR and RTS off,
// every byte passed unchanged. kNoSerialPort when any step fails (nothing
// stays open then).
SerialPort OpenSerial(const char* name, int32_t baud);
void CloseSerial(SerialPort port);

// Line settings of an open port; false when the device refuses them.
bool SetSerialLine(SerialPort port, int32_t baud, int32_t parity, int32_t stopBits);
bool SetSerialRts(SerialPort port, bool on);

// Writes one byte (waits while the output queue is full); failures are silent.
void SerialWriteByte(SerialPort port, uint8_t byte);
// The next received byte, or -1 at once when none has arrived.
int SerialPollByte(SerialPort port);

} // namespace platform
