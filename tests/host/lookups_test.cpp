// The primitives registered beside the process primitives.
#include "tests/engine/harness.h"

#include "kernel/values/values.h"

#include <gtest/gtest.h>

namespace host::test {

using enginetest::RunLine;
using enginetest::RunLines;
using namespace values;

// Each test runs Logo lines through the harness and compares the exact text they print, so error
// wording and the \r\n line ends are part of what is checked.
class LookupsTest : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::StartKernel(); }
};

TEST_F(LookupsTest, SetAndGetReachObjectsAndOtherProcesses) {
    enginetest::MakeStandAlone("turtle");
    EXPECT_EQ(RunLine("set \"turtle \"size 5 print get \"turtle \"size"), "5\r\n");
    EXPECT_EQ(RunLine("print get \"turtle \"colour"), "colour has no value\r\n");
    // The launched Process sleeps first, so the main line can set its v through serial 1 before it
    // prints. The closing wait 2 lets it wake and print 7.
    EXPECT_EQ(RunLine("launch [wait 1 print :v] set 1 \"v 7 wait 2"), "7\r\n");
    EXPECT_EQ(RunLine("set 99 \"v 1"), "set does not like 99 as input\r\n");
    // A serial past every integer reads as PopInteger reads it: 0, the main
    // Process.
    EXPECT_EQ(RunLine("set 1e102 \"v 3 print :v"), "3\r\n");
}

TEST_F(LookupsTest, HashSumsNumbersAndTheValuesOfWords) {
    // Words count by their values and numbers as themselves: 2 + 3.5 + 4 gives 9.5.
    EXPECT_EQ(RunLine("make \"a 2 make \"b 3.5 print # [a b 4]"), "9.5\r\n");
    EXPECT_EQ(RunLine("print # []"), "0\r\n");
    EXPECT_EQ(RunLine("print # [a nothing]"), "nothing has no value\r\n");
    // The error names x, the value found in w, not the word w from the list.
    EXPECT_EQ(RunLine("make \"w \"x print # [w]"), "# does not like x as input\r\n");
}

TEST_F(LookupsTest, ProcedureInputsAndTheCallersExpectation) {
    enginetest::Define("to square :size :other\noutput :size\nend\n"
                       "to asked\noutput expected-to-output?\nend\n"
                       "to told\nprint expected-to-output?\nend\n");
    EXPECT_EQ(RunLine("print getnargs \"sys \"square"), "2\r\n");
    EXPECT_EQ(RunLine("print getarglist \"sys \"square"), ":size :other\r\n");
    // print consumes the output of asked, hence true; told then runs as an instruction of its own,
    // hence false.
    EXPECT_EQ(RunLine("print asked told"), "true\r\nfalse\r\n");
    EXPECT_EQ(RunLine("print getarglist \"sys \"nosuch"),
              "getarglist does not like nosuch as input\r\n");
}

TEST_F(LookupsTest, SpecialWordsPluginAndCaseTable) {
    EXPECT_EQ(RunLine("setspecialsym \"fin 27 print plugin?"), "false\r\n");
    EXPECT_EQ(std::string(WordText(&WorkCell2)), "fin");
    // Relies on WorkCell2 still holding fin after the run, as the line above checks, to compare it
    // with entry 27.
    EXPECT_EQ(CanonicalHalf(WellKnown[27]), CanonicalHalf(WorkCell2.payload));
    EXPECT_EQ(RunLine("setspecialsym \"fin 37"), "setspecialsym does not like 37 as input\r\n");
    RunLine("make \"t casingaddr");
    MakeText(Word, "t", &WorkCell2);
    LookupValue(&WorkCell2, &TmpCell);
    // The address is compared as a number taken from the variable's cell, not from printed text.
    EXPECT_EQ(uintptr_t(NumberOf(&TmpCell)), reinterpret_cast<uintptr_t>(FoldTable));
}

} // namespace host::test
