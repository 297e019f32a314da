// Calls out to native code: the library table, `dllprim`, and the call of a
// NativeFunction binding with its inputs as machine words.
#pragma once

#include "kernel/values/cell.h"

#include <cstddef>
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
// as machine words, a String as the address of its own storage, pinned so
// that native code may read and write it until the call returns, whatever
// callbacks inside the call allocate; a Word (whose name-table text may move
// when names are added) as the address of a copy. The copies are kept until
// the next call at the same depth, so a pointer into one that a function
// returns (strchr) can be used at once, as a `stringaddr` can.
struct NativeInputs {
    intptr_t words[kNativeInputLimit] = {};
    values::Cell cells[kNativeInputLimit] = {};
    bool pinned[kNativeInputLimit] = {};
    int count = 0;
    size_t firstCopy = 0;
    // utf16: every text is passed as a copy in its UTF-16 form (COM calls).
    NativeInputs(int count, bool utf16);
    ~NativeInputs();
    NativeInputs(const NativeInputs&) = delete;
    NativeInputs& operator=(const NativeInputs&) = delete;

  private:
    void TakeInput(int i, bool utf16);
    void Release();
};

// A number as a machine word: truncated toward zero to 64 bits (NaN and
// values outside the range give the most negative), then to the word.
intptr_t WordOfNumber(double value);

// The Engine's call of a NativeFunction or OleMethod binding in ResultCell.
void CallForeignBinding();

// Releases every library recorded in the table (at shutdown).
void ReleaseLibraries();

// The kernel's text to and from UTF-16: UTF-8 while the UTF-8 character mode
// is on, the ANSI code page otherwise.
std::u16string TextToUtf16(const char* text);
std::string Utf16ToText(const char16_t* units);
int RecordedLibraryCount();

// Clears the tables and registers `dllprim`, `setcallback`, `wndproc1addr`.
void RegisterNativeBridge();

void DllPrimPrimitive();

} // namespace host
