// The COM bridge: methods called by their slot in an object's method table,
// UTF-16 and GUID texts in memory, the callback stubs of objects made in
// Logo, and the COM library's start and end.
#pragma once

namespace devices {

constexpr int kComArgumentLimit = 14; // after the object

// The Engine's call of an OleMethod binding: `count` inputs (the object
// first) are on the stack; the output is the result read as signed 32 bits.
void OleCall(unsigned slot, int count);

// Starts the COM library and registers the bridge's primitives.
void RegisterComBridge();
// Ends the COM library (at shutdown).
void EndCom();

} // namespace devices
