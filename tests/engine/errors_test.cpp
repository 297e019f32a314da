// Error messages: placeholders, the "in" suffix, the two texts of a Process,
// cutting at 253 characters, and the error primitives.
#include "tests/engine/harness.h"

#include "kernel/engine/engine.h"
#include "kernel/values/values.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using enginetest::RunLine;
using enginetest::RunLines;

// A fresh kernel for each test, with procedures that fail in different ways: `bad` raises inside a
// primitive, while `asks` fails because `quiet` ends without giving print a value.
class Errors : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartKernel();
        enginetest::Define("to square :x\noutput mul :x :x\nend\n"
                           "to bad\nprint sum [1 2] 3\nend\n"
                           "to quiet :x\nmake \"y :x\nend\n"
                           "to asks\nprint quiet 1\nend\n");
    }
};

TEST_F(Errors, MessagesInsideAProcedureCarryTheSuffixOnlyInTheFirstText) {
    EXPECT_EQ(RunLine("bad"), "sum does not like [1 2] as input in bad\r\n");
    // A new run does not set the kernel up again, so both texts of the error raised by the line
    // above can still be read here.
    EXPECT_EQ(RunLines({"print errormessage", "print coreerrormessage"}),
              "sum does not like [1 2] as input in bad\r\nsum does not like [1 2] as input\r\n");
}

TEST_F(Errors, TopLevelTextsAreEqual) {
    RunLine("print :x");
    EXPECT_STREQ(engine::MainProcess->errorText, "x has no value");
    EXPECT_STREQ(engine::MainProcess->coreErrorText, "x has no value");
}

TEST_F(Errors, DidNotReportNamesBothProcedures) {
    // `quiet` only stores its input, so print is left waiting. The message names the procedure
    // that gave nothing, the one that wanted a value, and the procedure holding the line.
    EXPECT_EQ(RunLine("asks"), "quiet didn't report anything to print in asks\r\n");
}

TEST_F(Errors, ErrorPrimitiveRaisesByKeyOrMessage) {
    // The inputs after the key fill the message by position. With errdnl, the inputs 5, 0 and foo
    // give "foo does not like 5 as input": the first is the value, the third the procedure. For
    // nosuchkey, error complains about its own input, whereas getstringerror raises nothing and
    // gives back a word.
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"error \"errhnv \"x 0", "x has no value\r\n"},
        {"error \"|! has no value| \"y 0", "y has no value\r\n"},
        {"error \"errdnlr1 0 \"obj", "error does not like obj as input\r\n"},
        {"error \"nosuchkey 1 2", "error does not like nosuchkey as input\r\n"},
        {"error \"strmake 1 2", "error does not like strmake as input\r\n"},
        {"carefully [error \"errcdz 0 0] [print errorsym]", "errcdz\r\n"},
        {"print getstringerror \"errdnl 5 0 \"foo", "foo does not like 5 as input\r\n"},
        {"print getstringerror \"errdrep 1 [a b] \"p", "[a b] didn't report anything to p\r\n"},
        {"print getstringerror \"nosuchkey 1 2 3", "Strings\r\n"},
    };
    for (const auto& c : cases) {
        enginetest::StartKernel();
        EXPECT_EQ(RunLine(c.line), c.printed) << c.line;
    }
}

TEST_F(Errors, StringRecordIsTheTemplateTable) {
    RunLine("make \"t stringrecord");
    values::Cell name{0, 0, 0};
    values::MakeText(values::Word, "t", &name);
    values::LookupValue(&name, &values::TmpCell);
    // Pins the size of the table, so adding or removing a template means changing this count too.
    EXPECT_EQ(values::ListCount(&values::TmpCell), 57);
    values::ClearCell(&name);
}

TEST_F(Errors, LongMessagesAreCutAt253Characters) {
    // Ten words of six characters and ninety of seven, counting the space after each, make 690
    // characters before the brackets, far beyond the limit.
    std::string line = "[";
    for (int i = 0; i < 100; i++)
        line += "word" + std::to_string(i) + " ";
    line += "]";
    RunLine(line);
    std::string text = engine::MainProcess->errorText;
    EXPECT_EQ(text.size(), 253u);
    EXPECT_EQ(text.substr(0, 31), "I don't know what to do with [w");
    // The cut is per error: the next message is whole again.
    RunLine("print :x");
    EXPECT_STREQ(engine::MainProcess->errorText, "x has no value");
}

TEST_F(Errors, NamespaceWithoutANameReportsStopped) {
    int32_t key = enginetest::MakeStandAlone("gone");
    // Takes away the name MakeStandAlone gave, so that the binding below leads `ask` to a
    // namespace without one.
    values::ForgetNamespace(key);
    values::Cell word{0, 0, 0};
    values::MakeText(values::Word, "gone", &word);
    values::Cell ref{values::NamespaceRef, uint32_t(key), uint32_t(key)};
    values::Bind(&ref, &word, values::kKeyNamespaceNames); // reachable, but nameless
    values::ClearCell(&word);
    EXPECT_EQ(RunLine("ask \"gone [print :x]"), "Stopped.\r\n");
    // Code 2 is also the stop request, which carefully passes on.
    EXPECT_EQ(RunLine("carefully [ask \"gone [print :x]] [print errorsym]"), "Stopped.\r\n");
}

TEST_F(Errors, SystemErrorTextReplacesTheTableMessage) {
    errno = ENOENT;
    // The expected text comes from strerror because its wording differs between C libraries.
    EXPECT_EQ(RunLine("error \"erros 0 0"), std::string(std::strerror(ENOENT)) + "\r\n");
}

} // namespace
