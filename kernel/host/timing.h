// The kernel's clock: a timing thread stores the system tick count in
// CurrentTick every 20 ms, and the scheduler waits on its steps when no
// Process may run. Tick values wrap at 2^32, so they are only ever compared
// by signed difference (TickReached).
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

constexpr uint32_t kTickStepMs = 20;
constexpr double kMaxWaitTenths = 21474836; // the longest `wait`, in tenths of a second

extern std::atomic<uint32_t> CurrentTick;
extern uint32_t TimerBase;

// True once `tick` has come: CurrentTick is at or past it, across the wrap.
inline bool TickReached(uint32_t tick) {
    return int32_t(CurrentTick.load(std::memory_order_relaxed) - tick) >= 0;
}

// The system tick count as the kernel reads it. SetClockOffset moves it so
// that it reads `tick` now (tests start the clock just below the wrap).
uint32_t SystemTick();
void SetClockOffset(uint32_t tick);

// Called by the timing thread at each of its steps (the link looks for an
// interrupt from the console there); null for none.
using TimingStepHook = void (*)();
void SetTimingStepHook(TimingStepHook hook);

void StartTimingThread();
void StopTimingThread();
bool TimingThreadRunning();
// Above-normal priority while a MIDI sequence plays; the thread applies it.
void RequestTimingPriority(bool aboveNormal);
// Blocks until the timing thread's next step (at most a few steps). Without
// the thread it sleeps one step and refreshes CurrentTick itself.
void WaitForTickStep();

// Sleeps `ms` milliseconds in steps, raising the stop error when the
// current Process's stop request comes meanwhile (outside a lock).
void SleepStoppable(uint32_t ms);

// Primitives.
void WaitPrimitive();
void SleepPrimitive();
void TimerPrimitive();
void ResetTimerPrimitive(); // `resett`

} // namespace host
