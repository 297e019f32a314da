// The mouse trap: its ring as Logo code reads it, and the pointer of a real
// (virtual) X display sampled by the mouse thread.
#include "kernel/host/mousetrap.h"
#include "tests/engine/harness.h"
#include "tests/host/xserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

namespace host::test {

using enginetest::RunLine;

namespace {

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// With no display the thread samples nothing; the ring is then fed the
// thread's own step directly, so its fill and catch-up take no time.
TEST(MouseTrapRing, FillsToTwoHundredFiftyFiveThenOverwritesItsNewestSlot) {
    StopMouseThread();
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    enginetest::StartConsole(); // starts the mouse thread again
    EXPECT_TRUE(MouseThreadRunning());
    RunLine("mousetrap \"true");
    Sleep(100);
    EXPECT_EQ(RunLine("sendl mousetrappos?"), "true\r\n"); // no display, no samples

    for (uint32_t s = 0; s < 300; s++)
        StoreMouseSample(s);
    EXPECT_EQ(RunLine("sendl mousetrappos?"), "false\r\n");
    std::string all;
    for (int i = 0; i < 255; i++)
        all += RunLine("sendl mousetrappos");
    std::string expected;
    for (int i = 0; i < 255; i++)
        expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(all, expected);
    // Caught up: the newest slot is read again and again.
    EXPECT_EQ(RunLine("sendl mousetrappos? sendl mousetrappos sendl mousetrappos"),
              "true\r\n299\r\n299\r\n");
    StoreMouseSample(400);
    EXPECT_EQ(RunLine("sendl mousetrappos? sendl mousetrappos sendl mousetrappos?"),
              "false\r\n400\r\ntrue\r\n");
    // Turning the trap on empties the ring.
    StoreMouseSample(5);
    EXPECT_EQ(RunLine("mousetrap \"true sendl mousetrappos?"), "true\r\n");
    RunLine("mousetrap \"false");
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    enginetest::StopConsole();
}

TEST(MouseTrapDisplay, TheMovedPointerIsSampledAsYShiftedLeftSixteenPlusX) {
    if (!xtest::HaveProgram("Xvfb") || !xtest::HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
        dlclose(x11);
    else
        GTEST_SKIP() << "libX11.so.6 cannot be loaded for this target";
    StopMouseThread();
    xtest::VirtualDisplay display;
    ASSERT_TRUE(display.Start());
    enginetest::StartConsole();
    ASSERT_TRUE(xtest::MovePointer(123, 45));
    RunLine("mousetrap \"true");
    Sleep(150);
    EXPECT_EQ(RunLine("sendl mousetrappos? sendl mousetrappos"),
              "false\r\n" + std::to_string((45 << 16) + 123) + "\r\n");

    ASSERT_TRUE(xtest::MovePointer(600, 470));
    Sleep(150);
    // Trap off, then read up to the newest sample: the pointer's new place.
    RunLine("mousetrap \"false");
    Sleep(50); // a sample being taken has landed
    std::string last;
    while (RunLine("sendl mousetrappos?") == "false\r\n")
        last = RunLine("sendl mousetrappos");
    EXPECT_EQ(last, std::to_string((470 << 16) + 600) + "\r\n");

    // The pointer moves while the trap is off: nothing is sampled.
    ASSERT_TRUE(xtest::MovePointer(10, 20));
    Sleep(150);
    EXPECT_EQ(RunLine("sendl mousetrappos?"), "true\r\n");
    EXPECT_NE(RunLine("sendl mousetrappos"), std::to_string((20 << 16) + 10) + "\r\n");

    StopMouseThread(); // closes the display before the server goes
    display.Stop();
    enginetest::StopConsole();
}

} // namespace host::test
