#include "kernel/host/mousetrap.h"

#include "kernel/engine/registry.h"
#include "kernel/host/timing.h"
#include "kernel/values/values.h"
#include "platform/platform.h"
#include "platform/pointer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

using namespace values;

namespace {

// One producer (the mouse thread: the sample, then the write index) and one
// consumer (the Engine's thread: the read index). A full ring keeps
// overwriting its newest slot, which the reader may be reading: every slot is
// atomic.
std::atomic<uint32_t> Ring[kMouseRing];
std::atomic<uint32_t> WriteIndex{0};
std::atomic<uint32_t> ReadIndex{0};
std::atomic<bool> TrapOn{false};

std::thread MouseThread;
std::mutex StopLock;
std::condition_variable StopSignal;
bool StopRequested;
bool Running;

void SampleOnce() {
    int x, y;
    if (platform::ReadPointer(&x, &y)) StoreMouseSample(MouseSample(x, y));
}

void MouseLoop() {
    platform::OpenPointer();
    std::unique_lock<std::mutex> lock(StopLock);
    for (;;) {
        StopSignal.wait_for(lock, std::chrono::milliseconds(kTickStepMs),
                            [] { return StopRequested; });
        if (StopRequested) break;
        if (TrapOn.load(std::memory_order_relaxed)) SampleOnce();
    }
    platform::ClosePointer();
}

} // namespace

void StoreMouseSample(uint32_t sample) {
    uint32_t write = WriteIndex.load(std::memory_order_relaxed);
    Ring[write].store(sample, std::memory_order_relaxed);
    uint32_t next = (write + 1) % kMouseRing;
    if (next != ReadIndex.load(std::memory_order_acquire))
        WriteIndex.store(next, std::memory_order_release);
}

void StartMouseThread() {
    std::lock_guard<std::mutex> guard(StopLock);
    if (Running) return;
    ReadIndex.store(0);
    WriteIndex.store(0);
    StopRequested = false;
    try {
        MouseThread = std::thread(MouseLoop);
    } catch (const std::system_error&) {
        return; // the kernel goes on without the trap
    }
    Running = true;
    static bool stopAtExit = [] { return std::atexit(StopMouseThread) == 0; }();
    (void)stopAtExit;
}

void StopMouseThread() {
    {
        std::lock_guard<std::mutex> guard(StopLock);
        if (!Running) return;
        StopRequested = true;
    }
    StopSignal.notify_all();
    MouseThread.join();
    std::lock_guard<std::mutex> guard(StopLock);
    Running = false;
}

bool MouseThreadRunning() {
    std::lock_guard<std::mutex> guard(StopLock);
    return Running;
}

void MouseTrapPrimitive() {
    bool on = PopBool() != 0;
    if (on) {
        ReadIndex.store(0);
        WriteIndex.store(0);
        platform::RetryPointer(); // a display may have come since the last try
    }
    TrapOn.store(on);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

// The slot at the read index; the index moves on only when something newer
// was sampled.
void MouseTrapPosPrimitive() {
    uint32_t read = ReadIndex.load(std::memory_order_relaxed);
    uint32_t write = WriteIndex.load(std::memory_order_acquire);
    uint32_t sample = Ring[read].load(std::memory_order_relaxed);
    if (read != write) ReadIndex.store((read + 1) % kMouseRing, std::memory_order_release);
    MakeNumber(int32_t(sample), &ResultCell);
}

void MouseTrapPosReadyPrimitive() {
    bool empty = ReadIndex.load() == WriteIndex.load();
    MakeBoolean(empty, &ResultCell);
}

void RegisterMouseTrapPrimitives() {
    using engine::RegisterPrimitive;
    RegisterPrimitive("mousetrap", 1, MouseTrapPrimitive);
    RegisterPrimitive("mousetrappos", 0, MouseTrapPosPrimitive);
    RegisterPrimitive("mousetrappos?", 0, MouseTrapPosReadyPrimitive);
}

} // namespace host
