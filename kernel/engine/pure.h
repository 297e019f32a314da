// Pure procedures run directly: user procedures whose bodies only compute a
// value from their inputs (see pure.cpp). The quick path runs calls of them
// inside its pure parts, under the same speculation.
#pragma once

#include "kernel/engine/registry.h"
#include "kernel/values/cell.h"

#include <cstdint>

namespace engine {

struct PureProcedure;

// The compiled form of the user procedure `procedure` (its list) as called
// under `procedureKey`, or nullptr when it is not pure or cannot be
// compiled.
PureProcedure* PureProcedureOf(const values::Cell* procedure, int32_t procedureKey);

// Starts one speculation: the procedures it runs are checked against their
// lists once, and the bounds of the recursion (machine stack, value stack,
// calls) start again when it first calls one.
extern uint32_t PureSession;
inline void BeginPureSession() {
    PureSession++;
}

// Runs `procedure` with its n inputs on top of the value stack, popping
// them and leaving its output in ResultCell. Gives false when the call
// must take the ordinary steps (the procedure or its lists changed, it gives
// no output, it would go too deep, Processes must interleave); errors are
// raised to the caller. Only runs while Speculating.
bool RunPureProcedure(PureProcedure* procedure, int n);

// True for a primitive binding that pure evaluation may run: a pure
// handler, taking the count the handler itself pops.
bool IsPurePrimitive(const values::Cell* binding);

// The most calls one speculation runs before it gives up (the fuzz target
// lowers it to bound each input's time).
extern uint32_t PureCallBudget;

// Runs the handler of a pure primitive binding whose inputs are on the
// stack, or computes the `op` case itself; the value is left in ResultCell.
// False when the handler gives Nothing (the ordinary steps raise for it).
bool RunPureHandler(const values::Cell& binding, FastOp op);

} // namespace engine
