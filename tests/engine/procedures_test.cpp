// User procedures: inputs and locals with dynamic scope, frames restored on
// return and on errors, tail calls, and the depth limit.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using enginetest::RunLine;
using enginetest::RunLines;

class Procedures : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartKernel(); }
};

TEST_F(Procedures, InputsHaveDynamicScope) {
    // `show` has no input of its own, so it reads the `x` of whichever procedure called it, or the
    // global one when called from the top level.
    enginetest::Define("to show\nprint :x\nend\n"
                       "to withx :x\nshow\nend\n");
    EXPECT_EQ(RunLines({"make \"x \"global", "withx \"local", "show"}), "local\r\nglobal\r\n");
}

TEST_F(Procedures, LetAddsLocalsThatDisappearAtReturn) {
    enginetest::Define("to inner\nprint :a\nend\n"
                       "to outer :x\nlet [x 2 a 3]\nprint :x\ninner\nend\n");
    // let gives the input `x` a new value, 2 in place of 1, and `inner` sees the caller's local
    // `a`. Once `outer` returns, `a` is gone.
    EXPECT_EQ(RunLines({"outer 1", "print :a"}), "2\r\n3\r\na has no value\r\n");
}

TEST_F(Procedures, LetInsideNestedFramesKeepsThemIntact) {
    // The let runs inside repeat and carefully, whose frames lie above the
    // procedure's and move when a local is added.
    enginetest::Define(
        "to deep\nrepeat 2 [carefully [let [v 1 w 2] print sum :v :w] [print errormessage]]"
        "\nprint :w\nend\n");
    // Each of the two passes prints 1 + 2. The locals belong to the procedure and not to the list
    // that ran let, so `w` is still 2 after the repeat, and `v` disappears only at the return.
    EXPECT_EQ(RunLines({"deep", "print :v"}), "3\r\n3\r\n2\r\nv has no value\r\n");
}

TEST_F(Procedures, ErrorRestoresBindings) {
    enginetest::Define("to failing :x\nprint :undefined\nend\n");
    // The input is 2 when the error strikes; the global 1 must come back although `failing` never
    // reaches its end.
    EXPECT_EQ(RunLines({"make \"x 1", "failing 2", "print :x"}),
              "undefined has no value in failing\r\n1\r\n");
}

TEST_F(Procedures, RedefinitionDuringARunFinishesTheOldBody) {
    // The bars make the whole definition, spaces and line ends included, a single word for
    // evalstring.
    enginetest::Define("to change\nevalstring \"|to change\nprint \"new\nend|\nprint \"old\nend\n");
    EXPECT_EQ(RunLines({"change", "change"}), "old\r\nnew\r\n");
}

TEST_F(Procedures, TailRecursionRunsAMillionDeepInAStandAloneNamespace) {
    int32_t key = enginetest::MakeStandAlone("deep");
    enginetest::DefineIn(key, "to down :n\nif :n = 0 [stop]\ndown :n - 1\nend\n");
    EXPECT_EQ(RunLine("core-core \"deep [down 1000000 print \"done]"), "done\r\n");
    EXPECT_EQ(engine::MainProcess->top, 0);
    // The small capacity is the real proof: with a frame kept for each of the million calls, the
    // stack would have had to grow far beyond this.
    EXPECT_LT(values::StackCapacity(), 200);
}

TEST_F(Procedures, TailCallAddsTheNewInputNameToTheFrame) {
    int32_t key = enginetest::MakeStandAlone("tails");
    enginetest::DefineIn(key, "to one :a\ntwo :a + 1\nend\n"
                              "to two :b\nprint :a + :b\nend\n");
    // `two` gets 1 + 1 as `b` and still sees `a` as 1, hence 3. The added name must also be
    // removed at the return, so `b` has no value afterwards.
    EXPECT_EQ(RunLine("core-core \"tails [one 1 print :b]"), "3\r\nb has no value\r\n");
}

TEST_F(Procedures, NonTailRecursionInSysEndsOutOfSpace) {
    // The recursive call stands last here as well, but in `sys` it keeps its frame, so the depth
    // uses up the space. The checks below make sure that the error empties the stack and clears
    // the status.
    enginetest::Define("to down :n\nif equal? :n 0 [stop]\ndown diff :n 1\nend\n");
    EXPECT_EQ(RunLines({"down 1000000", "print errorsym"}), "Out of Space in down\r\nerroosp\r\n");
    EXPECT_EQ(engine::MainProcess->top, 0);
    EXPECT_EQ(engine::MainProcess->status, 0);
}

// The address of a local in a primitive called deep in Logo recursion: the
// machine stack does not grow with the Logo depth.
uintptr_t Mark;

// Taking the address of a volatile local makes the compiler give it a real place in this call's
// stack frame.
void StackMark() {
    volatile char here = 0;
    Mark = reinterpret_cast<uintptr_t>(&here);
    values::MakeCell(values::Nothing, 0, 0, &values::ResultCell);
}

TEST_F(Procedures, LogoRecursionDoesNotDeepenTheMachineStack) {
    engine::RegisterPrimitive("stackmark", 0, StackMark);
    enginetest::Define("to down :n\nif equal? :n 0 [stackmark stop]\ndown diff :n 1\nend\n");
    RunLine("down 1");
    uintptr_t shallow = Mark;
    RunLine("down 2000");
    // Equal addresses at depths 1 and 2000 show that a Logo call does not nest another C++ call of
    // the engine.
    EXPECT_EQ(Mark, shallow);
}

TEST_F(Procedures, CountProcedureFramesCountsActiveCalls) {
    // Static, because a lambda passed as a plain function cannot capture a local variable.
    static int seen;
    engine::RegisterPrimitive("frames", 0, [] {
        seen = engine::CountProcedureFrames();
        values::MakeCell(values::Nothing, 0, 0, &values::ResultCell);
    });
    enginetest::Define("to a\nb\nend\nto b\nframes\nend\n");
    RunLine("a");
    // `a` and `b` are both active when the primitive runs; the primitive itself is not counted.
    EXPECT_EQ(seen, 2);
}

TEST_F(Procedures, LoaderPrimitivesDefineListAndErase) {
    int32_t key = enginetest::MakeStandAlone("lib");
    (void)key;
    // `twice` is defined, used, listed and erased in one session. The same call gives 8 before the
    // erase and is unknown after it.
    EXPECT_EQ(RunLines({"evalcore \"lib \"|to twice :x\noutput :x * 2\nend|",
                        "core-core \"lib [print twice 4]", "print proclist", "eraseproclist \"lib",
                        "core-core \"lib [print twice 4]"}),
              "8\r\ntwice\r\nI don't know how to twice\r\n");
    EXPECT_EQ(RunLine("evalcore \"nowhere \"|to f\nend|"),
              "evalcore does not like nowhere as input\r\n");
    EXPECT_EQ(RunLines({"evalstring \"|to greet\nprint \"hi\nend|", "greet"}), "hi\r\n");
}

} // namespace
