// What the Engine asks of the subsystems above it. The start-up code
// (kernel/start) fills these in, so that the Engine includes none of the
// headers of the host services, the devices or the primitives.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

struct HostHooks {
    // The kernel's clock in milliseconds, kept by the timing thread; wake
    // times are compared with it by signed difference, across the wrap.
    const std::atomic<uint32_t>* tick;
    uint32_t tickStepMs; // how far the clock moves at each of its steps
    // How the scheduler waits when no Process may run: until the clock's
    // next step. A harness that drives the clock itself moves it on here.
    void (*waitForTickStep)();
    // Boot seeds the random generator from the calendar time.
    void (*seedRandom)(int32_t seed);
};

// Until the start-up code sets them: a clock that stands still, a wait and
// a seed that do nothing.
extern HostHooks Hooks;

} // namespace engine
