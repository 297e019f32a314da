// Evaluation of lines: tokens, calls, infix operators, the console loop,
// the registry, and the nested entries used by native code.
#include "kernel/engine/console.h"
#include "kernel/engine/engine.h"
#include "kernel/engine/registry.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/start/start.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

#include <string>

#include <clocale>

namespace {

using namespace values;
using enginetest::RunLine;
using enginetest::RunLines;

// Each test starts on a fresh kernel, but the lines within one test share it, so a variable or
// procedure made by one line is still there for the next.
class Evaluation : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartKernel(); }
};

// The printed text is the whole output of the line, errors included, with the kernel's CR LF
// endings; an empty text means that the line must print nothing.
struct LineCase {
    const char* line;
    const char* printed;
};

// The cases pair a rule with its failure. In `make "x sum 1 2 3`, sum takes its usual two inputs
// and the 3 is left over as an error, while `(sum 1 2 3)` takes all three and gives 6. An error
// ends the line but not what came before it: `print print 1` prints 1 first, and then the outer
// print finds no value.
TEST_F(Evaluation, TokensAndCalls) {
    const LineCase cases[] = {
        {"print 3", "3\r\n"},
        {"print \"abc", "abc\r\n"},
        {"print [a [b] c]", "a [b] c\r\n"},
        {"make \"x 5 print :x", "5\r\n"},
        {"print sum 1 diff 10 4", "7\r\n"},
        {"print (sum 1 2 3)", "6\r\n"},
        {"print |a text of more than sixty-four bytes is a String token, its own value|",
         "a text of more than sixty-four bytes is a String token, its own value\r\n"},
        {"print true print false", "true\r\nfalse\r\n"},
        {"! sum 1 2", ""},
        {"print :nope", "nope has no value\r\n"},
        {"\"abc", "I don't know what to do with abc\r\n"},
        {"frobnicate 1", "I don't know how to frobnicate\r\n"},
        {"print", "print needs more inputs\r\n"},
        {"print print 1", "1\r\nprint didn't report anything to print\r\n"},
        {"42", "I don't know what to do with 42\r\n"},
        {"make \"x sum 1 2 3", "I don't know what to do with 3\r\n"},
        {"print (sum)", "sum needs more inputs\r\n"},
        {"print (sum 1 2) 5", "3\r\nI don't know what to do with 5\r\n"},
        {"print (3 4)", "Too much inside ()'s\r\n"},
        {"print )", ") in wrong place\r\n"},
    };
    for (const LineCase& c : cases) {
        // A new kernel for every case keeps the x that one case makes out of the cases after it.
        enginetest::StartKernel();
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
    }
}

// A list of two words reads a property: past its first member, `[kind a 1 b 2]` is name and value
// pairs, so b gives 2, and a missing name gives an empty value rather than an error. `[a 1]` has
// no member before the pairs and is refused as having no value. A list of one word calls what the
// variable names, so `:[fn] 5` runs print on 5.
TEST_F(Evaluation, ColonListsReadPropertiesAndCallIndirectly) {
    const LineCase cases[] = {
        {"make \"rec [kind a 1 b 2] print :[rec b]", "2\r\n"},
        {"make \"rec [kind a 1 b 2] print :[rec c]", "\r\n"},
        {"make \"rec [a 1] print :[rec a]", "rec has no value\r\n"},
        {"make \"fn \"print :[fn] 5", "5\r\n"},
        {":[nofn] 5", "nofn has no value\r\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
}

TEST_F(Evaluation, ErrorLeavesConsoleServing) {
    EXPECT_EQ(RunLines({"print :undefined", "print 2"}), "undefined has no value\r\n2\r\n");
}

TEST_F(Evaluation, SysHasNoInfix) {
    // The value expression stops before "+": make stores 1, then + is unknown.
    EXPECT_EQ(RunLines({"make \"x 1 + 2", "print :x"}), "I don't know how to +\r\n1\r\n");
}

// Operators of one rank group from the left: 10 - 3 - 2 is 7 - 2 = 5, where grouping from the
// right would give 9. `*` binds tighter than `+`, and `=` looser than both. An infix expression
// also extends the last input of a prefix call, so `sum 1 2 * 3` is 1 + 6 = 7.
TEST_F(Evaluation, InfixPrecedenceInStandAloneNamespace) {
    enginetest::MakeStandAlone("calc");
    const LineCase cases[] = {
        {"core-core \"calc [print 2 + 3 * 4]", "14\r\n"},
        {"core-core \"calc [print 10 - 3 - 2]", "5\r\n"},
        {"core-core \"calc [print 1 + 2 = 3]", "true\r\n"},
        {"core-core \"calc [print 2 * 3 + 4]", "10\r\n"},
        {"core-core \"calc [print 8 / 2 / 2]", "2\r\n"},
        {"core-core \"calc [make \"y 1 + 2 print :y]", "3\r\n"},
        {"core-core \"calc [print sum 1 2 * 3]", "7\r\n"},
        {"core-core \"calc [print (2 + 3) * 4]", "20\r\n"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
}

// The lines end in different ways: normally, by an uncaught error, after a loop, and by an error
// that carefully catches. Each way must unwind all it pushed, and the depth is back at -1 once no
// Engine entry is running.
TEST_F(Evaluation, ValueStackIsEmptyAfterEachLine) {
    RunLines({"print sum 1 2", "print :missing", "repeat 3 [print 1]", "carefully [print :q] []"});
    EXPECT_EQ(engine::MainProcess->top, 0);
    EXPECT_EQ(engine::MainProcess->frame, 0);
    EXPECT_EQ(engine::EngineDepth, -1);
}

TEST(Registry, EngineNamesHaveTheirKindsAndCounts) {
    enginetest::StartKernel();
    struct Name {
        const char* name;
        uint32_t type;
        // The number of inputs that a plain call of the name collects, for example 2 for repeat
        // and 3 for ifelse.
        int aux;
    };
    const Name names[] = {
        {"(", SpecialForm, 0},         {")", SpecialForm, 0},
        {"repeat", SpecialForm, 2},    {"run", SpecialForm, 1},
        {"ifelse", SpecialForm, 3},    {"op", SpecialForm, 1},
        {"let", SpecialForm, 1},       {"selectq", SpecialForm, 2},
        {".ask", SpecialForm, 2},      {"carefully", SpecialForm, 2},
        {"core-core", SpecialForm, 2}, {".prim", SpecialForm, 1},
        {"true", Primitive, 0},        {"!", Primitive, 1},
        {"evalcore", Primitive, 2},    {"getstringerror", Primitive, 4},
        {"error", Primitive, 3},       {"stringrecord", Primitive, 0},
        {"pause", SpecialForm, 0},     {"co", SpecialForm, 0},
        {"goto", SpecialForm, 2},      {"bpt", Primitive, 2},
    };
    for (const Name& n : names) {
        MakeText(Word, n.name, &WorkCell2);
        LookupBinding(&WorkCell2, &TmpCell, kKeySys);
        EXPECT_EQ(TmpCell.type, n.type) << n.name;
        EXPECT_EQ(int32_t(TmpCell.aux), n.aux) << n.name;
    }
    // Aliases share one handler.
    MakeText(Word, "output", &WorkCell2);
    // The first binding goes to WorkCell1 because WorkCell2 is needed again for the second name.
    LookupBinding(&WorkCell2, &WorkCell1, kKeySys);
    MakeText(Word, "op", &WorkCell2);
    LookupBinding(&WorkCell2, &TmpCell, kKeySys);
    EXPECT_TRUE(Identical(&WorkCell1, &TmpCell));
}

TEST(Boot, StandardBootLineRunsAndItsErrorIsShown) {
    enginetest::StartKernel();
    engine::SetBootLine(
        "ifelse file? word bootprefix \"app.dll [eload \"app.dll startup][run filetostring word "
        "bootprefix \"kv.ini]");
    engine::Engine(engine::Boot);
    // No app.dll and no kv.ini beside the test: the error of filetostring is
    // shown, then the console ends, having no line to read.
    std::string output = enginetest::TakeOutput();
    // The path between these two fixed parts depends on where the test runs, so only the start and
    // the end are compared.
    EXPECT_EQ(output.rfind("filetostring does not like ", 0), 0u) << output;
    EXPECT_TRUE(output.ends_with("kv.ini as input\r\nok\r\n")) << output;
    // Adding or removing an error template changes this count.
    EXPECT_EQ(ListCount(&engine::ErrorTemplates), 57);
    EXPECT_EQ(engine::EngineDepth, -1);
}

TEST(Boot, ProgramEntryKeepsTheCNumericLocaleAndBoots) {
    enginetest::StartKernel();
    // The entry registers the kernel's own names afresh: the test's stand-ins
    // are gone, so the boot line uses the Engine's names only.
    engine::SetBootLine("error \"errhnv \"booted 0");
    // The entry takes writable argument strings, so the name is an array and not a literal; the
    // list ends with a null pointer as for any C main.
    char name[] = "ambrel";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(start::KernelMain(1, argv), 0);
    EXPECT_EQ(enginetest::TakeOutput(), "booted has no value\r\nok\r\n");
    // With a null locale, setlocale only reports the current setting and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(reader::DecimalSeparator, '.'); // the test machine's locale uses a full stop
    EXPECT_EQ(start::ProgramArgc, 1);
}

// Native re-entry: a primitive stands in for native code that calls back
// into the Engine in the middle of an evaluation.
std::string EntryText;

// Takes its one input as source text and runs it while the calling line is still unfinished on the
// value stack. After an error a plain word replaces Nothing, so the outer call still receives a
// value and the test can see that it went on.
void EvaluateNested() {
    PopValue(&WorkCell1);
    std::string text = TextOf(&WorkCell1);
    reader::ParseString(text.c_str());
    engine::Engine(engine::EvaluateEntry);
    // ResultCell holds the entry's value, or Nothing after an error.
    if (ResultCell.type == Nothing) MakeText(Word, "nothing", &ResultCell);
}

// The primitive takes its inputs from the value stack, so a test leaves the raw argument words
// here before it runs the line. The Engine gets a pointer into this vector, which must not be
// resized during the callback.
std::vector<intptr_t> CallbackWords;

// Inputs come off the stack last first: for `callback "handler "sys`, sys is popped before
// handler. The entry expects the procedure in ResultCell, the object in WorkCell1, and the
// argument words and their count set beforehand.
void CallbackNested() {
    PopValue(&WorkCell2);  // object
    PopValue(&ResultCell); // procedure
    MoveCell(&WorkCell2, &WorkCell1);
    engine::CallbackArguments = CallbackWords.data();
    engine::CallbackArgumentCount = int(CallbackWords.size());
    engine::Engine(engine::CallbackEntry);
    if (ResultCell.type == Nothing) MakeText(Word, "nothing", &ResultCell);
}

class NestedEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartKernel();
        engine::RegisterPrimitive("nested", 1, EvaluateNested);
        engine::RegisterPrimitive("callback", 2, CallbackNested);
    }
};

TEST_F(NestedEntries, EvaluateEntryGivesTheValue) {
    EXPECT_EQ(RunLine("print nested \"|sum 2 3|"), "5\r\n");
    EXPECT_EQ(RunLine("print nested \"|run [sum 1 1]|"), "2\r\n");
}

// The error is printed inside the entry and ends only the nested text. The outer print then gets
// the word nothing, and both the procedure and the rest of the console line continue.
TEST_F(NestedEntries, ErrorStopsAtTheEntryAndTheOuterWorkGoesOn) {
    enginetest::Define("to outer\nprint nested \"|sum 1 :zz|\nprint \"after\nend\n");
    EXPECT_EQ(RunLine("outer print \"done"), "zz has no value\r\nnothing\r\nafter\r\ndone\r\n");
    EXPECT_EQ(engine::MainProcess->top, 0);
    EXPECT_EQ(engine::EngineDepth, -1);
}

// The procedure outer is active below the entry, but stop must not reach past the entry to end it;
// it is an error there, and outer still prints after.
TEST_F(NestedEntries, StopInsideAnEntryDoesNotLeaveTheInterruptedProcedure) {
    enginetest::Define("to outer\nprint nested \"stop\nprint \"after\nend\n");
    EXPECT_EQ(RunLine("outer"), "stop can only be used in a procedure\r\nnothing\r\nafter\r\n");
}

// The nested error is shown at the entry and does not count as a failure of the outer list, so
// carefully does not run its second list and caught is not printed.
TEST_F(NestedEntries, ErrorInsideCarefullyKeepsTheOuterStatus) {
    EXPECT_EQ(RunLine("carefully [print nested \"|1 2|] [print \"caught] print \"end"),
              "I don't know what to do with 1\r\nnothing\r\nend\r\n");
}

TEST_F(NestedEntries, CallbackEntryCallsTheHandlerWithTheArgumentWords) {
    enginetest::Define("to handler :a :b\noutput sum :a :b\nend\n");
    // The words arrive as signed numbers in order, so a is 40, b is -2 and the sum is 38. They
    // stay set for the calls below.
    CallbackWords = {40, -2};
    EXPECT_EQ(RunLine("print callback \"handler \"sys"), "38\r\n");
    enginetest::Define("to failer :a :b\nprint :zz\nend\n");
    EXPECT_EQ(RunLine("print callback \"failer \"sys print \"after"),
              "zz has no value in failer\r\nnothing\r\nafter\r\n");
    // The handler may be a primitive as well as a procedure written in Logo.
    EXPECT_EQ(RunLine("print callback \"sum \"sys"), "38\r\n");
    // An object that does not exist is refused before any handler runs, and the error is reported
    // under the name callback.
    EXPECT_EQ(RunLine("print callback \"handler \"nowhere"),
              "callback does not like nowhere as input\r\nnothing\r\n");
}
} // namespace
