// Processes through the Engine: interleaving, sleeping, pausing and stopping,
// the slot limit, waituntil, lock, and the clock passing 2^31 and 2^32.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/host/timing.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace host::test {

using enginetest::RunLine;
using enginetest::RunLines;

class ProcessesTest : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartKernel(); }
    void TearDown() override { SetClockOffset(platform::TickCount()); }
};

// Each runnable Process runs one instruction per turn of the ring: the
// launched ones start right after the instruction that launched them.
TEST_F(ProcessesTest, LaunchedProcessesInterleaveInstructionByInstruction) {
    EXPECT_EQ(RunLine("launch [repeat 3 [print \"a]] launch [repeat 3 [print \"b]] "
                      "repeat 3 [print \"m] wait 2"),
              "a\r\nb\r\na\r\nm\r\nb\r\na\r\nm\r\nb\r\nm\r\n");
    EXPECT_EQ(RunLine("print availprocess? 38"), "true\r\n"); // both have ended
}

// A loop of `make`s and a procedure that only computes a value still let
// other Processes in after every instruction, with or without the quick
// path. The whole vocabulary, without the test's stand-ins (which are not
// pure): output goes through sendl.
TEST_F(ProcessesTest, DirectLoopsAndComputedValuesKeepTheInterleaving) {
    enginetest::StartConsole();
    enginetest::Define("to down :n\nif less? :n 1 [output 0]\n"
                       "output sum 1 down difference :n 1\nend\n");
    for (bool quick : {true, false}) {
        engine::QuickEvaluation = quick;
        EXPECT_EQ(RunLine("make \"m 0 launch [repeat 3 [sendl :m]] "
                          "repeat 3 [make \"m sum :m 1] wait 2"),
                  "0\r\n1\r\n2\r\n")
            << quick;
        EXPECT_EQ(
            RunLine("make \"m 0 launch [repeat 4 [sendl :m]] make \"m down 2 sendl :m wait 2"),
            "0\r\n0\r\n0\r\n2\r\n2\r\n")
            << quick;
    }
    engine::QuickEvaluation = true;
}

TEST_F(ProcessesTest, PstopEndsASleepingProcessAtOnceAndAPausedOneAfterResume) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        RunLines({"launch [wait 100 print \"late]", "pstop# 1 wait 1", "print availprocess? 38"}),
        "true\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    EXPECT_EQ(RunLines({"launch [loop [wait 1]]", "pause# 2 pstop# 2 wait 2",
                        "print paused? 2 print availprocess? 38", "resume# 2 wait 2",
                        "print paused? 2 print availprocess? 38"}),
              "true\r\nfalse\r\nfalse\r\ntrue\r\n");
}

TEST_F(ProcessesTest, TheFortyFirstProcessIsRefused) {
    EXPECT_EQ(RunLines({"repeat 39 [launch [wait 100]]", "print availprocess? 0",
                        "launch [print \"never] wait 1", "print pwho"}),
              "false\r\nI can't start a new process\r\n0\r\n");
}

// Each Process launches the next and stays. The launch that would make the
// 41st raises "I can't start a new process" in the 39th launched one: not
// caught, that error ends it silently and frees its slot, so the table is
// seen one short of full; caught, the table stays full and refuses the next.
TEST_F(ProcessesTest, ARecursiveLaunchIsRefusedAtTheFortyFirstProcess) {
    const char* const kChain = "to chain :d\nmake \"depth :d\nlaunch [chain sum :d 1]\n"
                               "loop [wait 1]\nend\n";
    const char* const kCaught =
        "to chain :d\nmake \"depth :d\n"
        "carefully [launch [chain sum :d 1]] [make \"refused errormessage]\n"
        "loop [wait 1]\nend\n";
    const std::vector<std::string> lines = {"launch [chain 1] wait 3",
                                            "print :depth print availprocess? 0"};
    enginetest::Define(kChain);
    EXPECT_EQ(RunLines(lines), "39\r\ntrue\r\n");
    enginetest::StartKernel();
    enginetest::Define(kCaught);
    EXPECT_EQ(RunLines(lines), "39\r\nfalse\r\n");
    EXPECT_EQ(RunLines({"print :refused", "launch [print \"never]"}),
              "I can't start a new process in chain\r\nI can't start a new process\r\n");
}

TEST_F(ProcessesTest, PaskRunsAsTheObjectWithItsStartupMessage) {
    EXPECT_EQ(RunLine("pask \"sys [print startup-message print pwho] \"hello wait 1 "
                      "print startup-message"),
              "hello\r\n1\r\n\r\n");
}

TEST_F(ProcessesTest, LaunchCopiesTheInputsOfTheLaunchingProcedure) {
    enginetest::Define("to try :x\nlaunch [make \"x 5 print :x]\nwait 1\nprint :x\nend\n");
    EXPECT_EQ(RunLine("try 3"), "5\r\n3\r\n");
}

TEST_F(ProcessesTest, WaituntilSleepsUntilItsConditionHolds) {
    EXPECT_EQ(RunLine("make \"go \"false launch [wait 2 make \"go \"true] waituntil [:go] "
                      "print \"done"),
              "done\r\n");
    EXPECT_EQ(RunLine("waituntil [\"maybe]"), "maybe is not true or false\r\n");
}

// lock makes its list atomic and puts LockFlag back however it is left;
// ppause stops switching until pcontinue.
TEST_F(ProcessesTest, LockAndPpauseKeepOtherProcessesOut) {
    EXPECT_EQ(RunLine("launch [repeat 3 [print \"b]] lock [print 1 print 2 print 3] wait 1"),
              "b\r\n1\r\n2\r\n3\r\nb\r\nb\r\n");
    EXPECT_EQ(RunLine("lock [nowhere]"), "I don't know how to nowhere\r\n");
    EXPECT_FALSE(values::LockFlag);
    EXPECT_EQ(RunLine("launch [repeat 2 [print \"b]] ppause print 1 print 2 pcontinue wait 1"),
              "b\r\n1\r\n2\r\nb\r\n");
}

// Compared as a signed number, a new Process's wake time of 0 would lie in
// the future once the clock passes 2^31; wake times set just before the wrap
// must still come once the clock has wrapped to small numbers.
TEST_F(ProcessesTest, SchedulingSurvivesTheClockPassingTwoToThe31And32) {
    SetClockOffset(0x80000010u);
    EXPECT_EQ(RunLine("launch [print \"ran] wait 1"), "ran\r\n");
    SetClockOffset(0xFFFFFFFFu - 150);
    EXPECT_EQ(RunLine("launch [wait 3 print \"after] make \"go \"false "
                      "launch [wait 1 make \"go \"true] waituntil [:go] wait 5 print \"main"),
              "after\r\nmain\r\n");
    EXPECT_LT(CurrentTick.load(), 0x10000u); // the clock did wrap
}

// While every Process sleeps the scheduler waits on the clock thread.
TEST_F(ProcessesTest, SleepingProcessesUseAlmostNoProcessorTime) {
    std::clock_t cpu = std::clock();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunLine("launch [wait 100] launch [wait 100] wait 10"), "");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_GE(wall, 0.9);
    EXPECT_LT(used, 0.1 * wall);
}

} // namespace host::test
