#include "kernel/host/timing.h"

#include "kernel/host/midi.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/values.h"
#include "platform/environment.h"
#include "platform/midi.h"
#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace host {

using namespace values;

std::atomic<uint32_t> CurrentTick{0};
uint32_t TimerBase;

namespace {

std::atomic<uint32_t> ClockOffset{0};

// The thread and what it shares with the Engine's thread: a step counter
// under TickMutex, so a waiter sees every step, and the stop flag.
std::thread TimingThread;
std::mutex TickMutex;
std::condition_variable TickSignal;
std::condition_variable StopSignal;
uint64_t TickSteps;
bool StopRequested;
bool Running;
// The priority the thread should run at; it changes its own priority, at its
// next step, when this differs from what it last applied.
std::atomic<bool> WantAboveNormal{false};
std::atomic<TimingStepHook> StepHook{nullptr};

void ApplyPriority(bool* above) {
    bool want = WantAboveNormal.load(std::memory_order_relaxed);
    if (want == *above) return;
    platform::SetCurrentThreadAboveNormal(want);
    *above = want;
}

void TimingLoop() {
    bool aboveNormal = false;
    std::unique_lock<std::mutex> lock(TickMutex);
    for (;;) {
        StopSignal.wait_for(lock, std::chrono::milliseconds(kTickStepMs),
                            [] { return StopRequested; });
        if (StopRequested) return;
        CurrentTick.store(SystemTick(), std::memory_order_relaxed);
        PlayMidiStep();
        ApplyPriority(&aboveNormal);
        if (TimingStepHook hook = StepHook.load(std::memory_order_acquire)) {
            lock.unlock();
            hook();
            lock.lock();
            if (StopRequested) return;
        }
        TickSteps++;
        TickSignal.notify_all();
    }
}

} // namespace

uint32_t SystemTick() {
    return platform::TickCount() + ClockOffset.load(std::memory_order_relaxed);
}

void SetClockOffset(uint32_t tick) {
    ClockOffset.store(tick - platform::TickCount(), std::memory_order_relaxed);
    CurrentTick.store(tick, std::memory_order_relaxed);
}

void SetTimingStepHook(TimingStepHook hook) {
    StepHook.store(hook, std::memory_order_release);
}

void StartTimingThread() {
    std::lock_guard<std::mutex> guard(TickMutex);
    if (Running) return;
    StopRequested = false;
    try {
        TimingThread = std::thread(TimingLoop);
    } catch (const std::system_error&) {
        return; // the kernel goes on without its clock thread
    }
    Running = true;
    TimerBase = SystemTick();
    // Wake times are set from CurrentTick: it must not read 0 until the first step.
    CurrentTick.store(TimerBase, std::memory_order_relaxed);
    static bool stopAtExit = [] { return std::atexit(StopTimingThread) == 0; }();
    (void)stopAtExit;
}

void StopTimingThread() {
    {
        std::lock_guard<std::mutex> guard(TickMutex);
        if (!Running) return;
        StopRequested = true;
    }
    StopSignal.notify_all();
    TimingThread.join();
    std::lock_guard<std::mutex> guard(TickMutex);
    Running = false;
}

void RequestTimingPriority(bool aboveNormal) {
    WantAboveNormal.store(aboveNormal, std::memory_order_relaxed);
}

bool TimingThreadRunning() {
    std::lock_guard<std::mutex> guard(TickMutex);
    return Running;
}

void WaitForTickStep() {
    std::unique_lock<std::mutex> lock(TickMutex);
    if (!Running) {
        lock.unlock();
        platform::SleepMilliseconds(kTickStepMs);
        CurrentTick.store(SystemTick(), std::memory_order_relaxed);
        return;
    }
    uint64_t seen = TickSteps;
    TickSignal.wait_for(lock, std::chrono::milliseconds(5 * kTickStepMs),
                        [seen] { return TickSteps != seen; });
}

void SleepStoppable(uint32_t ms) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        platform::SleepMilliseconds(uint32_t(left < kTickStepMs ? left : kTickStepMs));
        CheckInterrupt();
    }
}

// Alone in the ring the Engine's thread simply sleeps (a lone Process is the
// main one, which is never delayed); otherwise the Process sleeps until its
// wake time and the scheduler runs the others meanwhile.
void WaitPrimitive() {
    double tenths = PopNumber();
    if (!(tenths >= 0 && tenths <= kMaxWaitTenths)) {
        MakeNumber(tenths, &ResultCell);
        RaiseError(errdnl);
    }
    uint32_t ms = uint32_t(tenths * 100);
    Process* p = CurrentProcess;
    if (p->next == p)
        SleepStoppable(ms);
    else
        p->wakeTime = int32_t(CurrentTick.load(std::memory_order_relaxed) + ms);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void SleepPrimitive() {
    int32_t ms = PopInteger();
    if (ms < 0) {
        MakeNumber(ms, &ResultCell);
        RaiseError(errdnl);
    }
    SleepStoppable(uint32_t(ms));
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void TimerPrimitive() {
    MakeNumber(double((SystemTick() - TimerBase) / 100u), &ResultCell);
}

void ResetTimerPrimitive() {
    TimerBase = SystemTick();
    MakeCell(Nothing, 0, 0, &ResultCell);
}

} // namespace host
