// The console loops and debugging forms: `pause`, `co`, `goto`, breakpoints,
// trace lines and `systemtrace`, run by the Engine with lines from the test.
// Output keeps the prompts, since where they come is part of the behaviour.
#include "kernel/engine/console.h"
#include "kernel/engine/debugging.h"
#include "kernel/engine/engine.h"
#include "kernel/reader/printer.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

namespace {

// Each test starts a kernel with these few procedures and compares the whole transcript. Its first
// ok is the prompt before any line is read, and each later one follows a line that was served.
// TraceStart and TraceEnd are the handlers that trace lines go through, and here they print their
// inputs one to a line.
class ConsoleDebugging : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartKernel();
        enginetest::Define(
            "to twice :x\noutput sum :x :x\nend\n"
            "to show :y\nprint :y\nend\n"
            "to stepper :x\nprint :x\npause\nprint sum :x 1\nend\n"
            "to TraceStart :object :name :depth\n"
            "print \"start\nprint :object\nprint :name\nprint :depth\nend\n"
            "to TraceEnd :object :name :depth :out? :out\n"
            "print \"end\nprint :name\nprint :depth\nprint :out?\nprint :out\nend\n");
    }
    void TearDown() override { enginetest::StopConsole(); }

    std::string Run(const std::vector<std::string>& lines) {
        return enginetest::RunLinesWithPrompts(lines);
    }
};

TEST_F(ConsoleDebugging, PauseServesLinesInTheProcedureUntilCo) {
    EXPECT_EQ(Run({"stepper 5", "print :x", "make \"x 10", "co", "print 9"}),
              "ok\r\n5\r\npaused...\r\nok\r\n"
              "5\r\nok\r\n" // the paused procedure's input
              "ok\r\n"
              "11\r\nok\r\n" // co: the procedure goes on with the changed input
              "9\r\nok\r\n");
}

TEST_F(ConsoleDebugging, AnErrorAtAPauseIsShownAndThePauseGoesOn) {
    // The error names stepper, which shows that lines typed at the pause run in its scope. The 2
    // after co is the rest of stepper running with x still 1.
    EXPECT_EQ(Run({"stepper 1", "print :nosuch", "co"}),
              "ok\r\n1\r\npaused...\r\nok\r\nnosuch has no value in stepper\r\nok\r\n2\r\nok\r\n");
}

TEST_F(ConsoleDebugging, StopAtAPauseLeavesThePausedProcedure) {
    // No 2 appears, since stop abandons the remaining print sum :x 1 and returns to the top level.
    EXPECT_EQ(Run({"stepper 1", "stop", "print 3"}),
              "ok\r\n1\r\npaused...\r\nok\r\nok\r\n3\r\nok\r\n");
}

TEST_F(ConsoleDebugging, ABreakpointFiresOnceAndSeesTheInputs) {
    // The break comes before the body of twice runs: :x is already 3, but 6 is printed only after
    // co. The second call prints 8 with no break.
    EXPECT_EQ(Run({"bpt \"sys \"twice", "show twice 3", "print :x", "co", "show twice 4"}),
              "ok\r\nok\r\nbroken...\r\nok\r\n3\r\nok\r\n6\r\nok\r\n8\r\nok\r\n");
}

TEST_F(ConsoleDebugging, ABreakpointOnAPrimitiveComesAfterItsInputs) {
    // The 3 is held back until co, and print 4 then runs straight through because the breakpoint
    // has been used up.
    EXPECT_EQ(Run({"bpt \"sys \"print", "print sum 1 2", "co", "print 4"}),
              "ok\r\nok\r\nbroken...\r\nok\r\n3\r\nok\r\n4\r\nok\r\n");
}

TEST_F(ConsoleDebugging, GotoSetsTheNextBreakpointAndGoesOn) {
    // The show that was already waiting for the output of twice prints 4 without a break. The
    // breakpoint set by goto stops the next call, show 7.
    EXPECT_EQ(Run({"bpt \"sys \"twice", "show twice 2", "goto \"sys \"show", "show 7", "co"}),
              "ok\r\nok\r\nbroken...\r\nok\r\n4\r\nok\r\nbroken...\r\nok\r\n7\r\nok\r\n");
}

TEST_F(ConsoleDebugging, TraceLinesReportEntryAndReturn) {
    // twice is reported first because it runs as the input of show, and both are at depth 1. A
    // procedure without an output reports false and 0.
    EXPECT_EQ(
        Run({"trace \"sys \"twice", "trace \"sys \"show", "show twice 5"}),
        "ok\r\nok\r\nok\r\n"
        "start\r\nsys\r\ntwice\r\n1\r\nend\r\ntwice\r\n1\r\ntrue\r\n10\r\n" // the output as [10]
        "start\r\nsys\r\nshow\r\n1\r\n10\r\nend\r\nshow\r\n1\r\nfalse\r\n0\r\n"
        "ok\r\n");
}

TEST_F(ConsoleDebugging, UntraceKeepsABreakpointAndUnknownNames) {
    // The break at the end proves that untrace removed only the trace. An unknown name passes
    // silently through untrace but is an error for trace.
    EXPECT_EQ(Run({"trace \"sys \"twice", "bpt \"sys \"twice", "untrace \"sys \"twice",
                   "untrace \"sys \"nosuch", "trace \"sys \"nosuch", "show twice 1", "co"}),
              "ok\r\nok\r\nok\r\nok\r\nok\r\n"
              "trace does not like nosuch as input\r\nok\r\n"
              "broken...\r\nok\r\n2\r\nok\r\n");
}

TEST_F(ConsoleDebugging, SystemtraceReportsEveryProcedureEntry) {
    // Only procedures are reported: the print inside show leaves no line of its own. After
    // systemtrace is switched off, show 3 prints just its 3.
    EXPECT_EQ(Run({"systemtrace \"true", "show twice 1", "systemtrace \"false", "show 3"}),
              "ok\r\nok\r\nsys twice\r\nsys show\r\n2\r\nok\r\nok\r\n3\r\nok\r\n");
}

// When the line source runs dry inside a pause or break loop (the link gone),
// each loop ends as `co` ends it, innermost first, and the paused work goes
// on: the stack holds nothing of the loops when the entry is left.
TEST_F(ConsoleDebugging, LoopsEndWithoutALineInnermostFirst) {
    struct Case {
        std::vector<std::string> lines;
        const char* output;
    } cases[] = {
        {{"stepper 5"}, "ok\r\n5\r\npaused...\r\nok\r\n6\r\nok\r\n"},
        {{"bpt \"sys \"twice", "show twice 3"}, "ok\r\nok\r\nbroken...\r\nok\r\n6\r\nok\r\n"},
        // a pause in a line typed at a break
        {{"bpt \"sys \"twice", "show twice 3", "pause"},
         "ok\r\nok\r\nbroken...\r\nok\r\npaused...\r\nok\r\nok\r\n6\r\nok\r\n"},
        // a break in a line typed at a pause, in a line typed at a break
        {{"bpt \"sys \"twice", "show twice 3", "stepper 1", "bpt \"sys \"show", "show 8"},
         "ok\r\nok\r\nbroken...\r\nok\r\n1\r\npaused...\r\nok\r\nok\r\n"
         "broken...\r\nok\r\n8\r\nok\r\n2\r\nok\r\n6\r\nok\r\n"},
        // the trace line runs before the break, which then pauses
        {{"trace \"sys \"twice", "bpt \"sys \"twice", "show twice 2", "pause"},
         "ok\r\nok\r\nok\r\nstart\r\nsys\r\ntwice\r\n1\r\nbroken...\r\nok\r\n"
         "paused...\r\nok\r\nok\r\nend\r\ntwice\r\n1\r\ntrue\r\n4\r\n4\r\nok\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.lines), c.output) << c.lines.back();
        EXPECT_EQ(values::CurrentProcess->top, 0) << c.lines.back();
    }
}

// The same with trace lines that fail (no TraceStart or TraceEnd).
TEST_F(ConsoleDebugging, APauseAtABreakAfterAFailedTraceLineEndsWithoutALine) {
    enginetest::Define("to plain\nend\n");
    EXPECT_EQ(Run({"eraseproc \"sys \"TraceStart", "eraseproc \"sys \"TraceEnd",
                   "bpt \"sys \"plain", "trace \"sys \"plain plain", "pause"}),
              "ok\r\nok\r\nok\r\nok\r\nbroken...\r\nok\r\npaused...\r\nok\r\nok\r\n"
              "I don't know how to TraceEnd in plain\r\nok\r\n");
    EXPECT_EQ(values::CurrentProcess->top, 0);
}

} // namespace
