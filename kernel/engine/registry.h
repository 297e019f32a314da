// The primitive registry: handler tables and the four ways to bind a name.
// A Primitive or VariadicPrimitive binding's payload is an index into the
// handler table, so bindings stay 12-byte Cells on every target.
#pragma once

#include <cstdint>

namespace engine {

using PrimitiveHandler = void (*)();
using VariadicHandler = void (*)(int count); // -1: the default count

constexpr int kHandlerCapacity = 512;

void ResetRegistry();
void RegisterPrimitive(const char* name, int inputs, PrimitiveHandler handler);
void RegisterInfix(const char* name, int precedence, PrimitiveHandler handler);
void RegisterSpecialForm(const char* name, int inputs, int state);
void RegisterVariadic(const char* name, int defaultInputs, VariadicHandler handler);

// A pure handler only pops its inputs and leaves a value in ResultCell,
// reading nothing but them and settings that no expression changes; the
// Engine may run it ahead of the ordinary steps (see loop.cpp).
void MarkPure(PrimitiveHandler fixed, VariadicHandler variadic);
// A primitive that writes into objects only where it calls NoteObjectWrite
// (values/cell.h): the analysed lists need not be compared again after it.
void MarkNotesWrites(PrimitiveHandler fixed, VariadicHandler variadic);
bool IsPureHandler(uint32_t index);

// Handlers whose common case the Engine's loop does itself: the
// arithmetic on two Numbers outside stand-alone namespaces, `int` of a
// Number, `make` of a quoted name, and taking apart a list. Everything else
// they do (other inputs, every error) stays with the handler.
enum FastOp : uint8_t {
    kNoFastOp,
    kFastSum,
    kFastDifference,
    kFastProduct,
    kFastQuotient,
    kFastRemainder,
    kFastLess,
    kFastGreater,
    kFastEqual,
    kFastMake,
    kFastFirst, // the one-input operations from here on
    kFastButFirst,
    kFastEmpty,
    kFastInt
};
// The inputs a fast operation takes.
inline int FastOpInputs(FastOp op) {
    return op >= kFastFirst ? 1 : 2;
}
void MarkFastOp(PrimitiveHandler fixed, VariadicHandler variadic, FastOp op);
FastOp FastOpOf(uint32_t index);

// Handlers that the loop's `make` may replace by adding to the object of
// the variable it makes (`make "w word :w tail`, `make "l fput x :l`,
// `make "l lput x :l`; see update.cpp). Everywhere else they run as any
// handler.
enum UpdateOp : uint8_t { kNoUpdate, kUpdateWord, kUpdateFput, kUpdateLput };
void MarkUpdateOp(PrimitiveHandler fixed, VariadicHandler variadic, UpdateOp op);
UpdateOp UpdateOpOf(uint32_t index);

void CallPrimitive(uint32_t index);
void CallVariadic(uint32_t index, int count);

// Calls a NativeFunction or OleMethod binding in ResultCell with its inputs
// on the stack, leaving the output in ResultCell; installed by the native
// call and COM bridges. Without one such a binding names nothing callable.
using ForeignCall = void (*)();
extern ForeignCall CallForeign;

// The Engine's own names: special forms, the error primitives and the small
// primitives of evaluation and loading.
void RegisterEnginePrimitives();

} // namespace engine
