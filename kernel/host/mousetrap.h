// The mouse trap: a thread samples the cursor every 20 ms into a ring while
// the trap is on; Logo code reads the samples in order.
#pragma once

#include <cstdint>

namespace host {

constexpr int kMouseRing = 256;

// A sample: (y << 16) + (x & 0xFFFF) in screen coordinates.
inline uint32_t MouseSample(int x, int y) {
    return (uint32_t(y) << 16) + (uint32_t(x) & 0xFFFF);
}

// The mouse thread's step with a sample taken: it goes into the slot at the
// write index, which moves on unless the ring is full (then the newest slot
// is overwritten by the next sample).
void StoreMouseSample(uint32_t sample);

void StartMouseThread();
void StopMouseThread();
bool MouseThreadRunning();

// Primitives.
void MouseTrapPrimitive();         // `mousetrap` flag
void MouseTrapPosPrimitive();      // `mousetrappos`
void MouseTrapPosReadyPrimitive(); // `mousetrappos?`

void RegisterMouseTrapPrimitives();

} // namespace host
