// Lines that exhaust the kernel's space: each ends in its error, the value
// stack is empty again, the kernel answers the lines after it, and what was
// stored before is intact. Each case runs in one console session, as a
// kernel serves its link: the follow-up lines come after the failing one.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enginetest::RunLines;

// Lines after the failure, and what they print: the values stored before
// are intact, and space taken by the failed line comes back.
const std::vector<std::string> kFollowUp = {
    "sendl :keep sendl :text",
    "make \"l [1 2 3] repeat 8 [make \"l sentence :l :l] sendl count :l",
};
const std::string kFollowUpPrinted = "a [b c] 7\r\nunchanged\r\n768\r\n";

class Exhaustion : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartConsole();
        enginetest::Define("to deeper :n\noutput sum 1 deeper sum :n 1\nend\n"
                           "to wider :l\noutput fput :l wider lput :l :l\nend\n"
                           "to names :n\nmake word \"v :n :n\nnames sum :n 1\nend\n");
    }
    void TearDown() override { enginetest::StopConsole(); }

    // Runs the stored values, the lines and the follow-up in one session.
    std::string Run(std::vector<std::string> lines) {
        lines.insert(lines.begin(), "make \"keep [a [b c] 7] make \"text \"unchanged");
        lines.insert(lines.end(), kFollowUp.begin(), kFollowUp.end());
        std::string printed = RunLines(lines);
        EXPECT_EQ(engine::MainProcess->top, 0);
        EXPECT_EQ(engine::MainProcess->frame, 0);
        EXPECT_EQ(engine::EngineDepth, -1);
        return printed;
    }
};

TEST_F(Exhaustion, GrowingValuesEndOutOfSpace) {
    const char* lines[] = {
        "make \"l [1 2 3 4] loop [make \"l sentence :l :l]",
        "make \"l [x] loop [make \"l list :l :l]",
        "make \"l [x] loop [make \"l lput :l :l]",
        "make \"w \"abcd loop [make \"w word :w :w]",
    };
    for (const char* line : lines) {
        // The value that filled the heap is still named: a line frees it.
        EXPECT_EQ(Run({line, "sendl errorsym", "make \"l [] make \"w [] sendl \"freed"}),
                  "Out of Space\r\nerroosp\r\nfreed\r\n" + kFollowUpPrinted)
            << line;
    }
}

TEST_F(Exhaustion, DeepRecursionEndsOutOfSpace) {
    EXPECT_EQ(Run({"sendl deeper 0"}), "Out of Space in deeper\r\n" + kFollowUpPrinted);
    EXPECT_EQ(Run({"sendl wider [1]"}), "Out of Space in wider\r\n" + kFollowUpPrinted);
}

TEST_F(Exhaustion, ManyNamesEndOutOfSpace) {
    EXPECT_EQ(Run({"names 0", "sendl :v100"}),
              "Out of Space in names\r\n100\r\n" + kFollowUpPrinted);
}

TEST_F(Exhaustion, RunawayLaunchIsRefusedAndTheConsoleStillAnswers) {
    EXPECT_EQ(Run({"repeat 100 [launch [loop [make \"busy 1]]]", "sendl availprocess? 0"}),
              "I can't start a new process\r\nfalse\r\n" + kFollowUpPrinted);
}

} // namespace
