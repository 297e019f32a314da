#include "kernel/host/native_call.h"

#include "kernel/devices/com.h"
#include "kernel/engine/registry.h"
#include "kernel/host/callbacks.h"
#include "kernel/host/environment.h"
#include "kernel/primitives/support.h"
#include "kernel/reader/loader.h"
#include "kernel/values/utf8.h"
#include "kernel/values/values.h"
#include "platform/native.h"

#include <cmath>
#include <cstring>
#include <string>

namespace host {

using namespace values;
using primitives::OutputNothing;
using primitives::RaiseWith;

namespace {

// Handles of the libraries `dllprim` loaded itself; zero marks the end.
void* LibraryTable[kLibrarySlots];

// A NativeFunction binding's payload indexes this table of entry addresses
// (a pointer does not fit a Cell). The same address always gets one index.
constexpr uint32_t kNativeEntryCapacity = 8192;
const void* NativeEntries[kNativeEntryCapacity];
uint32_t NativeEntryCount;

// Copies of texts passed to native calls, used as a stack: a call takes its
// slots above those of the calls it is nested in and gives them back when it
// returns, so a copy stays put while any call that received it runs. Calls
// nest no deeper than the Engine's levels.
constexpr size_t kCopySlots = 40 * kNativeInputLimit;
std::string Copies[kCopySlots];
size_t CopyTop;

intptr_t CopyText(const char* text, bool utf16) {
    if (CopyTop == kCopySlots) RaiseError(erroosp);
    std::string& copy = Copies[CopyTop++];
    if (utf16) {
        std::u16string wide = TextToUtf16(text);
        copy.assign(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
    } else {
        copy.assign(text);
    }
    return reinterpret_cast<intptr_t>(copy.c_str());
}

} // namespace

std::u16string TextToUtf16(const char* text) {
    return InUtf8Mode() ? Utf8ToUtf16(text) : platform::AnsiToUtf16(text);
}

std::string Utf16ToText(const char16_t* units) {
    return InUtf8Mode() ? Utf16ToUtf8(units) : platform::Utf16ToAnsi(units);
}

namespace {

std::string ProgramFolder() {
    return BootPrefix;
}

void* OpenLibrary(const Cell* name) {
    const char* text = WordText(name);
    if (void* loaded = platform::FindLoadedLibrary(text, ProgramFolder())) return loaded;
    int used = RecordedLibraryCount();
    if (used >= kLibrarySlots - 1) RaiseWith(errdnl, name);
    void* handle = platform::LoadLibraryNamed(text, ProgramFolder());
    if (!handle) RaiseWith(errdnl, name);
    LibraryTable[used] = handle;
    return handle;
}

uint32_t NativeEntryIndex(const void* address, const Cell* function) {
    for (uint32_t i = 0; i < NativeEntryCount; i++)
        if (NativeEntries[i] == address) return i;
    if (NativeEntryCount == kNativeEntryCapacity) RaiseWith(errdnl, function);
    NativeEntries[NativeEntryCount] = address;
    return NativeEntryCount++;
}

// The input count, plus bit 8 for a whole-word result.
bool ValidCount(int32_t count) {
    return (count & ~int32_t(kWholeWordResult | 0xFF)) == 0 && (count & 0xFF) <= kNativeInputLimit;
}

void CallNative(const Cell* binding) {
    if (binding->payload >= NativeEntryCount) RaiseError(errdkh);
    const void* function = NativeEntries[binding->payload];
    int count = int(binding->aux & 0xFF);
    NativeInputs inputs(count, false);
    intptr_t result = CallWords(function, inputs.words, count);
    bool whole = (binding->aux & kWholeWordResult) != 0;
    primitives::OutputNumber(whole ? double(result) : double(int32_t(result)));
}

} // namespace

// Unsigned values up to 2^64 keep their bits, so a word read unsigned (a
// wparam) passes back unchanged.
intptr_t WordOfNumber(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63 && value < 2 * kTwo63) return intptr_t(uint64_t(value));
    if (!(std::fabs(value) < kTwo63)) return intptr_t(INT64_MIN);
    return intptr_t(int64_t(value));
}

NativeInputs::NativeInputs(int n, bool utf16) : count(n), firstCopy(CopyTop) {
    try {
        for (int i = n - 1; i >= 0; i--)
            TakeInput(i, utf16);
    } catch (...) {
        Release(); // a refused input: what was taken so far is given back
        throw;
    }
}

void NativeInputs::TakeInput(int i, bool utf16) {
    Cell& cell = cells[i];
    PopValue(&cell);
    switch (cell.type) {
    case Number: words[i] = WordOfNumber(NumberOf(&cell)); return;
    case Boolean: words[i] = cell.payload ? 1 : 0; return;
    case String:
        if (!utf16) {
            PinObject(cell.payload);
            pinned[i] = true;
            words[i] = reinterpret_cast<intptr_t>(WordText(&cell));
            return;
        }
        break;
    case Word: break;
    default: RaiseWith(errdnl, &cell);
    }
    words[i] = CopyText(WordText(&cell), utf16);
}

void NativeInputs::Release() {
    for (int i = 0; i < count; i++) {
        if (pinned[i]) UnpinObject(cells[i].payload);
        pinned[i] = false;
        ClearCell(&cells[i]);
    }
    CopyTop = firstCopy;
}

NativeInputs::~NativeInputs() {
    Release();
}

void CallForeignBinding() {
    Cell binding = ResultCell;
    if (binding.type == NativeFunction)
        CallNative(&binding);
    else
        devices::OleCall(binding.payload, int(binding.aux & 0xFF));
}

void ReleaseLibraries() {
    for (void*& handle : LibraryTable) {
        if (handle) platform::ReleaseLibrary(handle);
        handle = nullptr;
    }
}

int RecordedLibraryCount() {
    int n = 0;
    while (n < kLibrarySlots && LibraryTable[n])
        n++;
    return n;
}

// dllprim name library function count
void DllPrimPrimitive() {
    int32_t count = PopInteger();
    if (!ValidCount(count)) {
        MakeNumber(count, &ResultCell);
        RaiseError(errdnl);
    }
    primitives::Held function, library, name;
    PopWord(&function.cell);
    PopWord(&library.cell);
    void* module = OpenLibrary(&library.cell);
    void* address = platform::FindExport(module, WordText(&function.cell));
    if (!address) RaiseWith(errdnlr1, &function.cell);
    uint32_t index = NativeEntryIndex(address, &function.cell);
    PopWord(&name.cell);
    Cell binding{NativeFunction, uint32_t(count), index};
    Bind(&binding, &name.cell, reader::DefinitionNamespace);
    OutputNothing();
}

void RegisterNativeBridge() {
    for (void*& handle : LibraryTable)
        handle = nullptr;
    NativeEntryCount = 0;
    engine::CallForeign = CallForeignBinding;
    engine::RegisterPrimitive("dllprim", 4, DllPrimPrimitive);
    ReadWndProcList();
    engine::RegisterPrimitive("setcallback", 3, SetCallbackPrimitive);
    engine::RegisterPrimitive("wndproc1addr", 0, WndProcAddrPrimitive);
}

} // namespace host
