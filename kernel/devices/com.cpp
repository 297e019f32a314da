/*
 * Lets Logo code call COM methods by table slot and exchange UTF-16 and GUID data with raw memory.
 * A name is first bound to a slot and an argument count; a call through that binding reaches
 * OleCall, which takes the object and arguments off the value stack and jumps through the object's
 * method table. The primitives pop their inputs last first and leave their output in ResultCell.
 */
#include "kernel/devices/com.h"

#include "kernel/engine/registry.h"
#include "kernel/host/callbacks.h"
#include "kernel/host/native_call.h"
#include "kernel/primitives/support.h"
#include "kernel/reader/loader.h"
#include "kernel/values/values.h"
#include "platform/native.h"

#include <cstring>
#include <string>

namespace devices {

using namespace values;
using primitives::Held;
using primitives::OutputNothing;
using primitives::OutputNumber;

namespace {

[[noreturn]] void RefuseNumber(int32_t value) {
    MakeNumber(value, &ResultCell);
    RaiseError(errdnl);
}

// Addresses pass through RequireAddress here before a primitive reads or writes the memory.
intptr_t PopObjectAddress() {
    intptr_t address = PopAddress();
    primitives::RequireAddress(address);
    return address;
}

// oleprim name slot count
void OlePrim() {
    int32_t count = PopInteger();
    int32_t slot = PopInteger();
    if (count < 0 || count > kComArgumentLimit) RefuseNumber(count);
    if (slot < 0) RefuseNumber(slot);
    Held name;
    PopWord(&name.cell);
    // The stored count includes the object: a count of 2 binds a name that takes 3 inputs.
    Cell binding{OleMethod, uint32_t(count + 1), uint32_t(slot)};
    Bind(&binding, &name.cell, reader::DefinitionNamespace);
    OutputNothing();
}

// A String of the UTF-16 form, its zero unit included.
void Unicode() {
    Held text;
    PopText(&text.cell);
    std::u16string wide = host::TextToUtf16(WordText(&text.cell));
    // Size in bytes, not units: "ab" gives (2 + 1) * 2 = 6.
    size_t bytes = (wide.size() + 1) * 2;
    Held made;
    NewTextObject(&made.cell, uint32_t(bytes));
    std::memcpy(StringData(&made.cell), wide.c_str(), bytes);
    MoveCell(&made.cell, &ResultCell);
}

// No length goes with the address, so the text must end in a zero unit.
void Esw() {
    auto* text = reinterpret_cast<const char16_t*>(PopObjectAddress());
    primitives::MakeStringValue(host::Utf16ToText(text), &ResultCell);
}

void Euid() {
    auto* bytes = reinterpret_cast<const unsigned char*>(PopObjectAddress());
    primitives::MakeStringValue(platform::FormatGuid(bytes), &ResultCell);
}

// A text that does not parse leaves the memory as it was.
void Duid() {
    Held text;
    PopText(&text.cell);
    auto* bytes = reinterpret_cast<unsigned char*>(PopObjectAddress());
    unsigned char parsed[16];
    if (platform::ParseGuid(WordText(&text.cell), parsed)) std::memcpy(bytes, parsed, 16);
    OutputNothing();
}

// getobjectcall slot n: the stub for method slot with n + 1 argument words.
void GetObjectCall() {
    int32_t n = PopInteger();
    int32_t slot = PopInteger();
    if (slot < 0 || slot >= host::kStubSlots) RefuseNumber(slot);
    if (n < 0 || n >= host::kStubArgumentCounts) RefuseNumber(n);
    // Stubs are numbered slot by slot, so n must stay below kStubArgumentCounts or it would select
    // a stub of the next slot.
    OutputNumber(double(host::StubAddress(slot * host::kStubArgumentCounts + n)));
}

void OleTrace() {
    host::CallbackTrace = PopBool() != 0;
    OutputNothing();
}

} // namespace

void OleCall(unsigned slot, int count) {
    host::NativeInputs inputs(count, true);
    intptr_t object = inputs.words[0];
    if (object == 0) primitives::RaiseWith(errdnl, &inputs.cells[0]);
    // The object's first word points to its method table.
    auto* table = *reinterpret_cast<const intptr_t* const*>(object);
    auto* method = reinterpret_cast<const void*>(table[slot]);
    intptr_t result = host::CallWords(method, inputs.words, count);
    // Narrowing keeps the sign of a failure code: 0x80004005 comes out as -2147467259.
    OutputNumber(double(int32_t(result)));
}

void RegisterComBridge() {
    platform::ComStart();
    // Each number must equal the inputs its function pops.
    engine::RegisterPrimitive("oleprim", 3, OlePrim);
    engine::RegisterPrimitive("unicode", 1, Unicode);
    engine::RegisterPrimitive("esw", 1, Esw);
    engine::RegisterPrimitive("euid", 1, Euid);
    engine::RegisterPrimitive("duid", 2, Duid);
    engine::RegisterPrimitive("getobjectcall", 2, GetObjectCall);
    engine::RegisterPrimitive("oletrace", 1, OleTrace);
}

void EndCom() {
    platform::ComEnd();
}

} // namespace devices
