// Calls in from native code: the window-procedure entry, the five generic
// entries handed out by `setcallback`, and the 1024 callback stubs of native
// objects built in Logo. All are fixed functions compiled into the program.
#pragma once

#include <cstdint>

namespace host {

constexpr int kStubSlots = 64;
constexpr int kStubArgumentCounts = 16;
constexpr int kStubCount = kStubSlots * kStubArgumentCounts;
constexpr int kGenericEntries = 5;

// Entry i receives i % 16 + 1 argument words and dispatches method slot i / 16.
intptr_t StubAddress(int index);
intptr_t GenericEntryAddress(int count);
intptr_t WndProcEntryAddress();

// The body of every stub: calls the handler of `slot` named in the callback
// object at words[0], as its owner, with the argument words as inputs.
intptr_t CallbackDispatcher(int slot, const intptr_t* words, int count);

// The trace flag of `oletrace`: each stub call prints a line on the link.
extern bool CallbackTrace;

void ReadWndProcList();
void SetCallbackPrimitive();
void WndProcAddrPrimitive();

} // namespace host
