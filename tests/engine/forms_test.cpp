// The special forms: main paths, the values they give, and their errors.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/values/interrupt.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using enginetest::RunLine;
using enginetest::RunLines;

// One console line and everything it must print, error text included and "ok" prompts taken out.
// An empty `printed` therefore demands that the line print nothing.
struct LineCase {
    const char* line;
    const char* printed;
};

// Sets up a new kernel and defines the helper procedures again for each case, so a variable,
// binding or error left by one line can't affect the next. The cases may be reordered freely, but
// none can build on an earlier one.
void ExpectLines(const LineCase* begin, const LineCase* end) {
    for (const LineCase* c = begin; c != end; c++) {
        enginetest::StartKernel();
        enginetest::Define(
            "to square :x\noutput mul :x :x\nend\n"
            "to firstof :l\ndolist [i :l] [output :i]\nend\n"
            "to upto :n\nrepeat 10 [if equal? :n 3 [stop] print :n make \"n sum :n 1]\nend\n"
            "to lets\nlet [a 1 b sum :a 1]\nprint :b\nend\n"
            "to odd\nlet [a]\nend\n");
        EXPECT_EQ(RunLine(c->line), c->printed) << c->line;
    }
}

// The chosen list's value becomes the form's value: `print ifelse false [1] [2]` prints 2, while
// the 3 of `ifelse true [3] []` has no taker and is an error. `dispatch` counts from 0, so index 2
// of two lists is out of range, whereas `selectq` without a match does nothing and the line goes
// on.
TEST(Forms, RunIfIfelseAndChoices) {
    const LineCase cases[] = {
        {"run [print 1 print 2]", "1\r\n2\r\n"},
        {"print run [sum 2 2]", "4\r\n"},
        {"run \"|print 7|", "7\r\n"},
        {"run []", ""},
        {"if true [print \"yes] if false [print \"no]", "yes\r\n"},
        {"if \"TRUE [print 1]", "1\r\n"},
        {"if 3 [print 1]", "3 is not true or false\r\n"},
        {"print ifelse false [1] [2]", "2\r\n"},
        {"ifelse true [print \"a] [print \"b]", "a\r\n"},
        {"ifelse true [3] []", "I don't know what to do with 3\r\n"},
        {"dispatch 0 [[print \"zero] [print \"one]]", "zero\r\n"},
        {"print dispatch 1 [[10] [11]]", "11\r\n"},
        {"dispatch 2 [[print 0] [print 1]]", "Item not found\r\n"},
        {"selectq \"b [a [print 1] b [print 2]]", "2\r\n"},
        {"selectq \"z [a [print 1]] print \"none", "none\r\n"},
        {"print selectq 2 [1 [\"one] 2 [\"two]]", "two\r\n"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// `stop` and `output` inside a loop's list leave the whole procedure: `upto 1` prints 1 and 2,
// then stops at 3 although its `repeat` has passes left. `dotimes` binds its variable for the loop
// alone, so `i` is "old" again afterwards, or has no value if it had none. Its count may be an
// expression, and what remains after it is refused: [i 2 3] complains of [3].
TEST(Forms, Loops) {
    const LineCase cases[] = {
        {"repeat 3 [print \"x]", "x\r\nx\r\nx\r\n"},
        {"repeat 0 [print \"x]", ""},
        {"repeat -1 [print \"x]", "repeat does not like -1 as input\r\n"},
        {"dotimes [i 3] [print :i]", "0\r\n1\r\n2\r\n"},
        {"make \"i \"old dotimes [i 2] [] print :i", "old\r\n"},
        {"dotimes [i 0] [print :i] print :i", "i has no value\r\n"},
        {"dotimes [i sum 1 1] [print :i]", "0\r\n1\r\n"},
        {"dotimes [i] [print :i]", "dotimes does not like [i] as input\r\n"},
        {"dotimes [i 2 3] [print :i]", "dotimes does not like [3] as input\r\n"},
        {"dolist [w [a b]] [print :w]", "a\r\nb\r\n"},
        {"dolist [w []] [print :w] print \"done", "done\r\n"},
        {"dolist [w \"abc] [print :w]", "dolist does not like abc as input\r\n"},
        {"print firstof [7 8]", "7\r\n"},
        {"upto 1", "1\r\n2\r\n"},
        {"repeat 2 [repeat 2 [print 1] print 2]", "1\r\n1\r\n2\r\n1\r\n1\r\n2\r\n"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// `let` binds pair by pair, so in `lets` the value of `b` already sees `a` and gives 1 + 1 = 2.
// Inside parentheses `sum` takes the inputs it finds, and the end of the line serves as the
// closing parenthesis: `( sum 5` adds one number.
TEST(Forms, StopOutputLetAndParentheses) {
    const LineCase cases[] = {
        {"stop", "stop can only be used in a procedure\r\n"},
        {"output 1", "output can only be used in a procedure\r\n"},
        {"let [a 1]", "let can only be used in a procedure\r\n"},
        {"print square 5", "25\r\n"},
        {"lets", "2\r\n"},
        {"odd", "let does not like [a] as input in odd\r\n"},
        {"print (square 3)", "9\r\n"},
        {"print (sum 1 2 (sum 3 4))", "10\r\n"},
        {"print ( sum 5", "5\r\n"},
        {"(", ""},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// An error inside the handler list goes to the next `carefully` outwards, which is why the nested
// case reports `b` and not `a`. `unwind-protect` runs its second list either way, and the error
// waits meanwhile: "cleanup" is printed first, then the error arrives with its symbol and message
// unchanged.
TEST(Forms, CarefullyAndUnwindProtect) {
    const LineCase cases[] = {
        {"carefully [print :nope] [print errormessage]", "nope has no value\r\n"},
        {"carefully [print 1] [print 2]", "1\r\n"},
        {"carefully [print :nope] [1]", "I don't know what to do with 1\r\n"},
        {"carefully [carefully [print :a] [print :b]] [print errormessage]", "b has no value\r\n"},
        {"unwind-protect [print 1] [print 2]", "1\r\n2\r\n"},
        {"carefully [unwind-protect [print :x] [print \"cleanup]] [print errorsym]",
         "cleanup\r\nerrhnv\r\n"},
        {"unwind-protect [print :x] [print \"cleanup]", "cleanup\r\nx has no value\r\n"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// A caught error must not stay behind in the Process's status, even when the handler list is
// empty.
TEST(Forms, CarefullyLeavesStatusClear) {
    enginetest::StartKernel();
    RunLine("carefully [print :nope] []");
    EXPECT_EQ(engine::MainProcess->status, 0);
}

// `loop` has no count, so only an exit from within ends these lines: the `stop` reached when `n`
// is 3, which also ends `count3`, and then the error of a variable without a value.
TEST(Forms, LoopEndsByStopOrError) {
    enginetest::StartKernel();
    enginetest::Define(
        "to count3\nmake \"n 0\nloop [make \"n sum :n 1 if equal? :n 3 [stop]]\nend\n");
    EXPECT_EQ(RunLines({"count3 print :n", "loop [print :q]"}), "3\r\nq has no value\r\n");
}

// These lines share one kernel, so what an earlier line did is still there for the later ones.
TEST(Forms, AskAndCoreCoreRunInTheObject) {
    enginetest::StartKernel();
    int32_t key = enginetest::MakeStandAlone("box");
    // Defined after the namespace was copied and under its key alone, so `hello` works when `box`
    // is asked but is unknown to the console below.
    enginetest::DefineIn(key, "to hello\nprint \"inbox\nend\n");
    EXPECT_EQ(RunLine("ask \"box [hello]"), "inbox\r\n");
    EXPECT_EQ(RunLine("box [hello]"), "inbox\r\n"); // an object's name asks it
    // The closing bracket ends the stay in `box`: `print :v` after it runs in the console's own
    // context, where `v` was not set. The next line prints inside the list and finds 3.
    EXPECT_EQ(RunLine("core-core \"box [make \"v 3] print :v"), "v has no value\r\n");
    EXPECT_EQ(RunLine("core-core \"box [make \"v 3 print :v]"), "3\r\n");
    EXPECT_EQ(RunLine("print askl \"box [sum 1 2]"), "3\r\n");
    EXPECT_EQ(RunLine("ask [] [print 1] print 2"), "2\r\n");
    EXPECT_EQ(RunLine("ask \"nobox [print 1]"), "ask does not like nobox as input\r\n");
    EXPECT_EQ(RunLine("hello"), "I don't know how to hello\r\n");
    // Checked last, after asks that succeeded, an ask of nobody and one that failed, since none of
    // them may leave the flag set.
    EXPECT_FALSE(values::LockFlag);
}

TEST(Forms, DotPrimRunsInSysAndIsNeverATailCall) {
    enginetest::StartKernel();
    int32_t key = enginetest::MakeStandAlone("lib");
    // Inside .prim the context is sys, so infix is off and + is unknown.
    enginetest::DefineIn(key, "to viaprim\n.prim [print 1 + 1]\nend\n"
                              "to helper :n\n.prim [print :n]\nend\n"
                              "to caller\nhelper 5\nend\n");
    // The context changes inside `.prim` but the bindings stay: `:n` still gives the input of
    // `helper`.
    EXPECT_EQ(RunLine("core-core \"lib [caller]"), "5\r\n");
    // `print 1` is complete without the operator, so 1 appears before `+` is tried as an
    // instruction of its own.
    EXPECT_EQ(RunLine("core-core \"lib [viaprim]"), "1\r\nI don't know how to + in viaprim\r\n");
    // The second text names the procedure that used .prim, not the primitive.
    EXPECT_EQ(RunLine("print coreerrormessage"), "I don't know how to viaprim\r\n");
    EXPECT_EQ(RunLine(".prim \"word"), ".prim does not like word as input\r\n");
    // Called as the last instruction of `tailer`, `primer` still gets a frame
    // of its own, so its .prim knows who called it.
    enginetest::DefineIn(key, "to primer\n.prim [nosuch]\nend\n"
                              "to tailer\nprimer\nend\n");
    EXPECT_EQ(RunLines({"core-core \"lib [tailer]", "print coreerrormessage"}),
              "I don't know how to nosuch in primer\r\nI don't know how to primer in tailer\r\n");
}

// A stop request raised from outside (as the console's interrupt raises it)
// stops a loop whose body is empty, which evaluates nothing.
TEST(Forms, ALoopWithAnEmptyBodyStopsAtTheStopRequest) {
    // The count is large enough for the loop to be still running when the request comes. The
    // second line has the same loop inside a list that `if` enters.
    for (const char* line :
         {"dotimes [i 2147483647] []", "if \"true [dotimes [i 2147483647] []]"}) {
        enginetest::StartKernel();
        // Read here, after the setup and before the second thread starts, so that thread needs
        // only the pointer and not the kernel's current Process.
        values::Process* main = values::CurrentProcess;
        // The wait gives RunLine below time to get into the loop before the request is raised.
        std::thread interrupt([main] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            values::RaiseStopRequestFromOutside(&main->status);
        });
        std::string printed = RunLine(line);
        // Joined before the check and before the next setup: a std::thread destroyed while
        // joinable ends the program, and a late request could reach the next kernel.
        interrupt.join();
        EXPECT_EQ(printed, "Stopped.\r\n") << line;
    }
}

} // namespace
