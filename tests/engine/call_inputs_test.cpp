// A call collects the inputs its word was counted for when the call began;
// whatever the word names when the inputs are in, the callee must take
// exactly those, or the value stack goes out of step with the Continuations
// on it. These lines once ended the kernel at the Engine's dispatch.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using enginetest::RunLine;
using enginetest::RunLines;

void ExpectStackEmptyAndServing() {
    EXPECT_EQ(RunLine("sendl \"alive"), "alive\r\n");
    EXPECT_EQ(engine::MainProcess->top, 0);
    EXPECT_EQ(engine::MainProcess->frame, 0);
    EXPECT_EQ(engine::EngineDepth, -1);
}

class CallInputs : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartConsole(); }
    void TearDown() override { enginetest::StopConsole(); }
};

// Random lines of the vocabulary, found from the outside: the last one asks
// an object whose procedure key is stand-alone and whose variable key is
// not, and there `abc`, another object's name, was counted with no input.
TEST_F(CallInputs, RecordedLinesEndWithAnErrorAndTheConsoleServes) {
    std::ifstream in(std::string(AMBREL_ENGINE_LINES) + "/ask-after-heap-churn.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 40u);
    std::string last = lines.back();
    lines.pop_back();
    RunLines({"make \"x 5 make \"l [1 2 3]"});
    RunLines(lines);
    EXPECT_EQ(RunLine(last), "I don't know how to abc\r\n");
    ExpectStackEmptyAndServing();
}

TEST_F(CallInputs, ObjectNameCountedWithoutAnInputIsNotAnAsk) {
    RunLines({"clone [] \"base", "clone \"base \"kid", "clone [] \"other"});
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"ask \"kid [other]", "I don't know how to other\r\n"},
        {"sendl ask \"kid [other]", "I don't know how to other\r\n"},
        {"sendl sin ask \"kid \"other", "I don't know how to other\r\n"},
        {"askl \"kid [other]", "I don't know how to other\r\n"},
        {"ask \"kid [other sendl 1]", "I don't know how to other\r\n"},
        {"ask \"kid [7]", "I don't know what to do with 7\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
        ExpectStackEmptyAndServing();
    }
}

// A word counted with no input where the call began, and found at its end
// as a procedure of n inputs, looks for the call's mark n slots down: with
// eleven, the mark of the `askl` call lay exactly there, and the procedure
// took the Continuations and frames between as its inputs. The mark must be
// the call's own, whatever the count.
TEST_F(CallInputs, ACountThatReachesAnOuterCallsMarkIsRefused) {
    RunLines({"clone [] \"base", "clone \"base \"kid"});
    for (int n = 1; n <= 16; n++) {
        std::string title = "to other";
        for (int i = 0; i < n; i++)
            title += " :a" + std::to_string(i);
        enginetest::Define(title + "\nend\n");
        for (const char* line :
             {"askl \"kid [other(ffp", "sendl askl \"kid [other(ffp", "askl \"kid [other]"}) {
            EXPECT_EQ(RunLine(line), "I don't know how to other\r\n") << n << ": " << line;
            ExpectStackEmptyAndServing();
        }
    }
}

// The inputs' own evaluation rebinds the word being called.
TEST_F(CallInputs, BindingChangedWhileTheInputsRunIsRefused) {
    enginetest::Define("to one :a\noutput :a\nend\n"
                       "to two :a :b\noutput :b\nend\n"
                       "to swap\ncopydef \"sys \"two \"sys \"one\noutput 5\nend\n"
                       "to gone\neraseproc \"sys \"one\noutput 6\nend\n");
    EXPECT_EQ(RunLine("sendl one swap"), "I don't know how to one\r\n");
    ExpectStackEmptyAndServing();
    enginetest::Define("to one :a\noutput :a\nend\n");
    EXPECT_EQ(RunLine("sendl one gone"), "I don't know how to one\r\n");
    ExpectStackEmptyAndServing();
}

} // namespace
