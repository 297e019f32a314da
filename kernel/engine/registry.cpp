#include "kernel/engine/registry.h"

#include "kernel/values/values.h"

namespace engine {

using namespace values;

ForeignCall CallForeign;

namespace {

struct HandlerEntry {
    PrimitiveHandler fixed;
    VariadicHandler variadic;
    bool pure;
    bool notesWrites; // writes into objects only where it calls NoteObjectWrite
    FastOp op;
    UpdateOp update;
};
HandlerEntry Handlers[kHandlerCapacity];
uint32_t HandlerCount;

// Aliases share one handler and so one index: `eq` on two such bindings
// compares equal.
uint32_t HandlerIndex(PrimitiveHandler fixed, VariadicHandler variadic) {
    for (uint32_t i = 0; i < HandlerCount; i++)
        if (Handlers[i].fixed == fixed && Handlers[i].variadic == variadic) return i;
    if (HandlerCount == kHandlerCapacity) RaiseError(erroosp);
    Handlers[HandlerCount] = {fixed, variadic, false, false, kNoFastOp, kNoUpdate};
    return HandlerCount++;
}

// The aux word holds the 16-bit count or precedence sign-extended.
void BindName(const char* name, uint32_t type, int aux, uint32_t payload, int32_t key) {
    MakeText(Word, name, &ResultCell);
    // Only the low 16 bits of `aux` count: -1 and 65535 both become 0xFFFFFFFF.
    MakeCell(type, uint32_t(int32_t(int16_t(aux))), payload, &WorkCell1);
    Bind(&WorkCell1, &ResultCell, key);
}

} // namespace

void ResetRegistry() {
    // Old entries stay in the array but are out of reach, since lookups stop at the count.
    HandlerCount = 0;
}

void RegisterPrimitive(const char* name, int inputs, PrimitiveHandler handler) {
    BindName(name, Primitive, inputs, HandlerIndex(handler, nullptr), kKeySys);
}

void RegisterInfix(const char* name, int precedence, PrimitiveHandler handler) {
    BindName(name, Primitive, precedence, HandlerIndex(handler, nullptr), kKeyPrim);
}

void RegisterSpecialForm(const char* name, int inputs, int state) {
    BindName(name, SpecialForm, inputs, uint32_t(state), kKeySys);
}

void RegisterVariadic(const char* name, int defaultInputs, VariadicHandler handler) {
    BindName(name, VariadicPrimitive, defaultInputs, HandlerIndex(nullptr, handler), kKeySys);
}

void MarkPure(PrimitiveHandler fixed, VariadicHandler variadic) {
    // An unregistered handler gets its entry here, so marking may come before or after
    // registering.
    Handlers[HandlerIndex(fixed, variadic)].pure = true;
}

bool IsPureHandler(uint32_t index) {
    return index < HandlerCount && Handlers[index].pure;
}

void MarkNotesWrites(PrimitiveHandler fixed, VariadicHandler variadic) {
    Handlers[HandlerIndex(fixed, variadic)].notesWrites = true;
}

void MarkFastOp(PrimitiveHandler fixed, VariadicHandler variadic, FastOp op) {
    Handlers[HandlerIndex(fixed, variadic)].op = op;
}

FastOp FastOpOf(uint32_t index) {
    return index < HandlerCount ? Handlers[index].op : kNoFastOp;
}

void MarkUpdateOp(PrimitiveHandler fixed, VariadicHandler variadic, UpdateOp op) {
    Handlers[HandlerIndex(fixed, variadic)].update = op;
}

UpdateOp UpdateOpOf(uint32_t index) {
    return index < HandlerCount ? Handlers[index].update : kNoUpdate;
}

// A binding made by Logo code can carry any payload: one that names no
// handler of its kind names nothing callable.
// Any other primitive may write into any object (raw memory, a native
// call): the analysed lists compare their elements again after it, and
// inside it, where a callback may run them.
inline bool MayWriteAnywhere(const HandlerEntry& handler) {
    return !handler.pure && !handler.notesWrites;
}

void CallPrimitive(uint32_t index) {
    if (index >= HandlerCount || !Handlers[index].fixed) RaiseError(errdkh);
    if (!MayWriteAnywhere(Handlers[index])) return Handlers[index].fixed();
    WritesAnywhere around;
    Handlers[index].fixed();
}

void CallVariadic(uint32_t index, int count) {
    if (index >= HandlerCount || !Handlers[index].variadic) RaiseError(errdkh);
    if (!MayWriteAnywhere(Handlers[index])) return Handlers[index].variadic(count);
    WritesAnywhere around;
    Handlers[index].variadic(count);
}

} // namespace engine
