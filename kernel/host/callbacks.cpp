#include "kernel/host/callbacks.h"

#include "kernel/engine/engine.h"
#include "kernel/host/native_call.h"
#include "kernel/primitives/support.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"

#include <array>
#include <cstring>
#include <utility>

// Windows x86 calls back with stdcall: the entry removes its arguments. Every
// other target has one convention, and Linux libraries on i386 call back with
// cdecl.
#if defined(__i386__) && defined(_WIN32)
#define AMBREL_CALLBACK __attribute__((stdcall))
#else
#define AMBREL_CALLBACK
#endif

namespace host {

using namespace values;

bool CallbackTrace;

namespace {

Cell CallbackOwner;
Cell CallbackHandler;
Cell WndProcList;

// A handler's output as the entry's return value: a number truncated to a
// machine word; anything else is 0.
intptr_t ResultWord() {
    if (ResultCell.type != Number) return 0;
    return WordOfNumber(NumberOf(&ResultCell));
}

// Runs the handler named by ResultCell as the object named by WorkCell1. The
// argument words of an outer callback are put back afterwards.
intptr_t EnterHandler(const intptr_t* words, int count) {
    const intptr_t* outerWords = engine::CallbackArguments;
    int outerCount = engine::CallbackArgumentCount;
    engine::CallbackArguments = words;
    engine::CallbackArgumentCount = count;
    engine::Engine(engine::CallbackEntry);
    engine::CallbackArguments = outerWords;
    engine::CallbackArgumentCount = outerCount;
    return ResultWord();
}

// A handler that calls `setcallback` changes the pair only until it returns.
intptr_t RunCallbackPair(const intptr_t* words, int count) {
    EnsureStack();
    PushValue(&CallbackOwner);
    PushValue(&CallbackHandler);
    CopyCell(&CallbackOwner, &WorkCell1);
    CopyCell(&CallbackHandler, &ResultCell);
    intptr_t result = EnterHandler(words, count);
    PopValue(&CallbackHandler);
    PopValue(&CallbackOwner);
    return result;
}

template <size_t> using MachineWord = intptr_t;

template <size_t... I> AMBREL_CALLBACK intptr_t GenericEntry(MachineWord<I>... args) {
    if constexpr (sizeof...(I) == 0) {
        return RunCallbackPair(nullptr, 0);
    } else {
        const intptr_t words[] = {args...};
        return RunCallbackPair(words, int(sizeof...(I)));
    }
}

template <int Slot, size_t... I> AMBREL_CALLBACK intptr_t StubEntry(MachineWord<I>... args) {
    const intptr_t words[] = {args...};
    return CallbackDispatcher(Slot, words, int(sizeof...(I)));
}

template <size_t... I> intptr_t GenericAddress(std::index_sequence<I...>) {
    return reinterpret_cast<intptr_t>(&GenericEntry<I...>);
}
template <int Slot, size_t... I> intptr_t StubAddressOf(std::index_sequence<I...>) {
    return reinterpret_cast<intptr_t>(&StubEntry<Slot, I...>);
}
template <size_t... K> std::array<intptr_t, kStubCount> MakeStubTable(std::index_sequence<K...>) {
    return {{StubAddressOf<int(K / kStubArgumentCounts)>(
        std::make_index_sequence<K % kStubArgumentCounts + 1>{})...}};
}
template <size_t... K>
std::array<intptr_t, kGenericEntries> MakeGenericTable(std::index_sequence<K...>) {
    return {{GenericAddress(std::make_index_sequence<K>{})...}};
}

const std::array<intptr_t, kStubCount> StubTable =
    MakeStubTable(std::make_index_sequence<kStubCount>{});
const std::array<intptr_t, kGenericEntries> GenericTable =
    MakeGenericTable(std::make_index_sequence<kGenericEntries>{});

// The message and wparam arrive unsigned, hwnd and lparam signed. The message
// is a 32-bit value even where the register is wider.
AMBREL_CALLBACK intptr_t WndProcEntry(intptr_t hwnd, uint32_t message, uintptr_t wparam,
                                      intptr_t lparam) {
    Cell* elements = SliceData(&WndProcList);
    MakeNumber(double(hwnd), &elements[1]);
    MakeNumber(double(message), &elements[2]);
    MakeNumber(double(wparam), &elements[3]);
    MakeNumber(double(lparam), &elements[4]);
    CopyCell(&WndProcList, &ResultCell);
    engine::Engine(engine::EvaluateEntry);
    return ResultWord();
}

// "-> owner handler object", the object's address as a signed machine word,
// in hex while `hexout` is on.
void TraceStubCall(intptr_t object) {
    reader::Sink sink = reader::CurrentSink;
    reader::CurrentSink = reader::Sink::Console;
    reader::HexMode = primitives::HexOutputRequested;
    reader::PrintText("-> ");
    reader::PrintValue(&WorkCell1);
    reader::PrintText(" ");
    reader::PrintValue(&ResultCell);
    reader::PrintText(" ");
    Cell address{0, 0, 0};
    MakeNumber(double(object), &address);
    reader::PrintValue(&address);
    reader::PrintText("\r\n");
    reader::HexMode = false;
    reader::CurrentSink = sink;
}

} // namespace

intptr_t StubAddress(int index) {
    return StubTable[size_t(index)];
}

intptr_t GenericEntryAddress(int count) {
    return GenericTable[size_t(count)];
}

intptr_t WndProcEntryAddress() {
    return reinterpret_cast<intptr_t>(&WndProcEntry);
}

// The object: word 0 its method table, word 1 the owner's symbol number,
// word 2 + k the handler's for slot k; all machine words.
intptr_t CallbackDispatcher(int slot, const intptr_t* words, int count) {
    intptr_t object = words[0];
    auto* fields = reinterpret_cast<const intptr_t*>(object);
    MakeCell(Word, 0, uint32_t(fields[1]), &WorkCell1);
    MakeCell(Word, 0, uint32_t(fields[2 + slot]), &ResultCell);
    if (CallbackTrace) TraceStubCall(object);
    return EnterHandler(words, count);
}

void ReadWndProcList() {
    CallbackOwner = Cell{0, 0, 0}; // the tables were rebuilt: forget, do not release
    CallbackHandler = Cell{0, 0, 0};
    WndProcList = Cell{0, 0, 0};
    CallbackTrace = false;
    reader::ParseString("wndproc1 0 0 0 0");
    MoveCell(&ResultCell, &WndProcList);
}

// setcallback owner handler count
void SetCallbackPrimitive() {
    int32_t count = PopInteger();
    if (count < 0 || count >= kGenericEntries) {
        MakeNumber(count, &ResultCell);
        RaiseError(errdnl);
    }
    PopWord(&WorkCell1);
    PopWord(&ResultCell);
    MoveCell(&ResultCell, &CallbackOwner);
    MoveCell(&WorkCell1, &CallbackHandler);
    primitives::OutputNumber(double(GenericEntryAddress(count)));
}

void WndProcAddrPrimitive() {
    primitives::OutputNumber(double(WndProcEntryAddress()));
}

} // namespace host
