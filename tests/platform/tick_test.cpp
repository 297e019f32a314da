/*
 * Sleeps 30 ms between two readings of the tick count and bounds the difference loosely, from 25
 * to 4999.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Platform, TickCountAdvancesInMilliseconds) {
    uint32_t before = platform::TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t elapsed = platform::TickCount() - before; // unsigned difference survives the wrap
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
}
