// Calls out to native code: the library table, `dllprim`, and the call of a
// NativeFunction binding with its inputs as machine words.
#pragma once

#include "kernel/values/cell.h"

#include <cstdint>
#include <string>

namespace host {

constexpr int kNativeInputLimit = 15; // machine words of one call
constexpr int kLibrarySlots = 32;     // one slot always stays zero
constexpr uint32_t kWholeWordResult = 0x100;

// Calls `function` with `count` machine words (at most 15), word 0 first.
// On i386 the stack pointer is saved and restored around the call, so both
// callee-cleans and caller-cleans functions can be called.
intptr_t CallWords(const void* function, const intptr_t* words, int count);

// The inputs of one native or COM call, popped from the value stack: numbers
// as machine words, texts as the address of a copy outside the heap. The
// copies stay at their addresses until the call returns, whatever callbacks
// inside it allocate; a String's copy is written back into the String after
// the call, so native code can fill a buffer made in Logo.
struct NativeInputs {
    intptr_t words[kNativeInputLimit] = {};
    values::Cell cells[kNativeInputLimit] = {};
    std::string copies[kNativeInputLimit];
    int count = 0;
    // utf16: texts are passed in their UTF-16 form (COM calls).
    NativeInputs(int count, bool utf16);
    ~NativeInputs();
    NativeInputs(const NativeInputs&) = delete;
    NativeInputs& operator=(const NativeInputs&) = delete;
    void WriteBack();
};

// A number as a machine word: truncated toward zero to 64 bits (NaN and
// values outside the range give the most negative), then to the word.
intptr_t WordOfNumber(double value);

// The Engine's call of a NativeFunction or OleMethod binding in ResultCell.
void CallForeignBinding();

// Releases every library recorded in the table (at shutdown).
void ReleaseLibraries();
int RecordedLibraryCount();

// Clears the tables and registers `dllprim`, `setcallback`, `wndproc1addr`.
void RegisterNativeBridge();

void DllPrimPrimitive();

} // namespace host
