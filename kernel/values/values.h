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

} // namespace values
