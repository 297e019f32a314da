// The serial link: one port at a time, opened by name, driven byte by byte.
#pragma once

namespace devices {

void SerialInitPrimitive(); // `.serialinit` port baud
void SetBaudPrimitive();    // `.setbaud` baud parity stopbits
void RtsEnablePrimitive();  // `.rtsenable` flag
void SerialSendPrimitive(); // `.send` byte
void SerialRecvPrimitive(); // `.recc`
void ClearComPrimitive();   // `.clearcom`

void RegisterSerialPrimitives();

// Closes the open port, if any (tests; the kernel leaves it to the system).
void CloseSerialPort();

} // namespace devices
