#include "fixture.h"

#include "kernel/host/timing.h"
#include "platform/platform.h"

#include <cmath>

namespace host::test {

class TimingTest : public HostTest {
  protected:
    void TearDown() override {
        StopTimingThread();
        SetClockOffset(platform::TickCount()); // back to the system's own count
        HostTest::TearDown();
    }
};

// The timer counts tenths of a second from `resett`; a lone Process's wait
// sleeps the Engine's thread for that long.
TEST_F(TimingTest, TimerAfterResettCountsTenthsThroughAWait) {
    ASSERT_EQ(Run(ResetTimerPrimitive), 0);
    ASSERT_EQ(Run(TimerPrimitive), 0);
    EXPECT_EQ(NumberOf(&ResultCell), 0);
    PushNumber(2.5);
    ASSERT_EQ(Run(WaitPrimitive), 0);
    ASSERT_EQ(Run(TimerPrimitive), 0);
    EXPECT_GE(NumberOf(&ResultCell), 2);
    EXPECT_LE(NumberOf(&ResultCell), 10); // tenths, not milliseconds, however loaded the machine
}

TEST_F(TimingTest, WaitAndSleepRefuseOutOfRangeInputs) {
    for (double bad : {-1.0, 21474837.0, std::nan("")}) {
        PushNumber(bad);
        EXPECT_EQ(Run(WaitPrimitive), errdnl) << bad;
    }
    PushNumber(0);
    EXPECT_EQ(Run(WaitPrimitive), 0);
    PushNumber(-5);
    EXPECT_EQ(Run(SleepPrimitive), errdnl);
    PushNumber(1);
    EXPECT_EQ(Run(SleepPrimitive), 0);
}

// With a clock started just below 2^32, the timing thread's ticks wrap to
// small numbers and wake times before the wrap still count as reached.
TEST_F(TimingTest, TickComparisonsSurviveTheWrap) {
    SetClockOffset(0xFFFFFFFFu - 100);
    uint32_t beforeWrap = CurrentTick.load();
    uint32_t afterWrap = beforeWrap + 150; // wraps to 49
    EXPECT_LT(afterWrap, beforeWrap);
    EXPECT_TRUE(TickReached(beforeWrap));
    EXPECT_FALSE(TickReached(afterWrap));
    StartTimingThread();
    while (CurrentTick.load() >= beforeWrap)
        WaitForTickStep();
    EXPECT_TRUE(TickReached(beforeWrap));
    EXPECT_TRUE(TickReached(0)); // a wake time of 0 is in the past again
    while (!TickReached(afterWrap))
        WaitForTickStep();
    EXPECT_LT(CurrentTick.load(), 1000u);
}

TEST_F(TimingTest, WaitInARingSetsTheWakeTimeInsteadOfSleeping) {
    Process other;
    InitProcess(&other, 1, 1);
    main_.next = &other;
    other.next = &main_;
    SetClockOffset(0xFFFFFFF0u);
    PushNumber(1); // 100 ms, across the wrap
    ASSERT_EQ(Run(WaitPrimitive), 0);
    EXPECT_EQ(uint32_t(main_.wakeTime), 0xFFFFFFF0u + 100);
    EXPECT_FALSE(TickReached(uint32_t(main_.wakeTime)));
    main_.next = &main_;
    ReleaseProcess(&other);
}

} // namespace host::test
