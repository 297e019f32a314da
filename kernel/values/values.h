// The values and memory subsystem in one include.
#pragma once

#include "kernel/values/bindings.h"
#include "kernel/values/cell.h"
#include "kernel/values/constants.h"
#include "kernel/values/errors.h"
#include "kernel/values/heap.h"
#include "kernel/values/lists.h"
#include "kernel/values/pops.h"
#include "kernel/values/process.h"
#include "kernel/values/symbols.h"
#include "kernel/values/textforms.h"
#include "kernel/values/words.h"

namespace values {

// Sets up the subsystem's tables in start-up order: heap, symbols, bindings.
// Safe to call again; everything made before is forgotten.
void InitValues();

// A copy of every table of the subsystem as it stands, and putting it back:
// a harness that runs many inputs from one start state restores it rather
// than building it again, at the cost of a copy of the fixed-size tables
// and of what the run added. Counters that caches compare with (the
// definition epoch, the binding layout, the name table's version) move on
// instead of going back. CurrentProcess and StackBase are the caller's.
void SaveValues();
void RestoreValues();

} // namespace values
