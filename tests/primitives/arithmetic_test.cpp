/*
 * Runs Logo lines for arithmetic, bits, logic, comparison and random numbers, and compares the
 * printed text, so number formatting and error messages are checked along with the results. Tables
 * of cases go through Expect, which runs one line after another on the console that the fixture
 * started for the test. Where a line leaves something behind in the kernel, the test calls Run
 * itself and then reads the kernel's variables.
 */
#include "kernel/primitives/vocabulary.h"
#include "tests/primitives/harness.h"

namespace primtest {
namespace {

using ArithmeticTest = VocabularyTest;

// The uneven pairs pin the order: diff 5 3 is 5 - 3. atan2 takes x before y, unlike C, and answers
// in degrees, so 0 1 points straight up and gives 90. Parentheses let sum and product take more
// than two inputs, and a comma reads as a decimal point: 3 + 4,5 is 7.5.
TEST_F(ArithmeticTest, OperationsTakeTheirInputsInWrittenOrder) {
    Expect({
        {"print diff 5 3", "2\n"},
        {"print difference 5 3", "2\n"},
        {"print quotient 7 2", "3.5\n"},
        {"print mul 2.5 4", "10\n"},
        {"print sum 3 4", "7\n"},
        {"print (sum 1 2 3 4)", "10\n"},
        {"print (product 2 3 4)", "24\n"},
        {"print power 2 10", "1024\n"},
        {"print atan2 0 1", "90\n"},
        {"print atan2 -1 0", "180\n"},
        {"print min 1 2", "1\n"},
        {"print max 1 2", "2\n"},
        {"print min 3 3", "3\n"},
        {"print 1+ 4", "5\n"},
        {"print minus 3", "-3\n"},
        {"print abs -3", "3\n"},
        {"print sum \"3 \"4,5", "7.5\n"}, // words that read as numbers
    });
}

// round moves its input half a unit away from zero and then drops the fraction: -2.5 becomes -3.0,
// and 2.49 becomes 2.99 and so 2. The 32-bit range is checked after that step, which is why the
// error names 2147483647.6 for 2147483647.1. remainder rounds its inputs the same way: 7.5 counts
// as 8, and 0.3 becomes a zero divisor. The smallest 32-bit integer divided by -1 overflows in C,
// so div and remainder each have a case for it.
TEST_F(ArithmeticTest, IntegerRoundingAndDivision) {
    Expect({
        {"print int -3.7", "-3\n"},
        {"print int 3e10", "int does not like 30000000000 as input\n"},
        {"print round -2.5", "-3\n"},
        {"print round 2.5", "3\n"},
        {"print round 2.49", "2\n"},
        {"print round 3e10", "round does not like 30000000000.5 as input\n"},
        {"print round 2147483646.5", "2147483647\n"},
        {"print round 2147483647.1", "round does not like 2147483647.6 as input\n"},
        {"print div 7 -2", "-3\n"},
        {"print div 7.9 2", "3\n"},
        {"print div 7 0", "Cannot divide by zero\n"},
        {"print div -2147483648 -1", "2147483648\n"},
        {"print remainder -7 2", "-1\n"},
        {"print remainder 7 -2", "1\n"},
        {"print remainder 7.5 2", "0\n"},
        {"print remainder 5 0.3", "Cannot divide by zero\n"},
        {"print remainder 5 0", "Cannot divide by zero\n"},
        {"print remainder -2147483647.5 -1", "0\n"},
        {"print remainder -2147483648 -1", "remainder does not like -2147483648.5 as input\n"},
        {"print quotient 1 0", "Cannot divide by zero\n"},
    });
}

// Angles are in degrees. Multiples of 90 must give exact zeros and ones, where C's sin of a
// rounded pi would leave about 1.2e-16. tan 90 still prints the huge quotient, and ln 0 prints
// -inf, while sqrt refuses a negative input. Exponents print with three digits.
TEST_F(ArithmeticTest, FunctionsAndTheirExactValues) {
    Expect({
        {"print sqrt 16", "4\n"},
        {"print sqrt -4", "sqrt does not like -4 as input\n"},
        {"print sin 180", "0\n"},
        {"print sin 540", "0\n"},
        {"print sin -180", "0\n"},
        {"print sin 30", "0.5\n"},
        {"print sin -90", "-1\n"},
        {"print cos 90", "0\n"},
        {"print cos 450", "0\n"},
        {"print cos -90", "0\n"},
        {"print cos 180", "-1\n"},
        {"print tan 45", "1\n"},
        {"print tan 90", "1.63312393532e+016\n"},
        {"print arctan 1", "45\n"},
        {"print pi", "3.14159265359\n"},
        {"print exp 0", "1\n"},
        {"print ln 1", "0\n"},
        {"print log 1000", "3\n"},
        {"print ln 0", "-inf\n"},
        {"print sum \"a 1", "sum does not like a as input\n"},
    });
}

// A negative count shifts right and keeps the sign, and counts wrap at 32, so 33 shifts by 1. hw
// and lw read a half as unsigned, ehw and elw as signed. extend keeps the low 16 bits and spreads
// their sign: 98304 is 0x18000, its low half 0x8000, hence -32768. Inputs up to 4294967295 are
// taken as bit patterns.
TEST_F(ArithmeticTest, BitsAreSigned32BitWords) {
    Expect({
        {"print lsh 1 31", "-2147483648\n"},
        {"print lsh -8 -1", "-4\n"},
        {"print lsh 1 33", "2\n"},
        {"print lsh 5 0", "5\n"},
        {"print hw -1", "65535\n"},
        {"print lw -1", "65535\n"},
        {"print elw 65535", "-1\n"},
        {"print ehw -65536", "-1\n"},
        {"print extend 32768", "-32768\n"},
        {"print extend 98304", "-32768\n"},
        {"print extend 32767", "32767\n"},
        {"print logand 12 10", "8\n"},
        {"print logior 12 10", "14\n"},
        {"print logxor 12 10", "6\n"},
        {"print logand 4294967295 7", "7\n"},
    });
}

// Truth words match in upper or lower case, and other words are an error rather than false. The
// empty word is not a number.
TEST_F(ArithmeticTest, TruthValuesAndComparisons) {
    Expect({
        {"print and \"true \"false", "false\n"},
        {"print (and \"true \"TRUE true)", "true\n"},
        {"print or \"false \"false", "false\n"},
        {"print (or \"false \"false \"True)", "true\n"},
        {"print not \"false", "true\n"},
        {"print not \"maybe", "maybe is not true or false\n"},
        {"print greater? 3 2", "true\n"},
        {"print >> 2 3", "false\n"},
        {"print less? 2 3", "true\n"},
        {"print << 3 3", "false\n"},
        {"print number? \"3,5", "true\n"},
        {"print number? \"||", "false\n"},
        {"print number? [1]", "false\n"},
        {"print number? \"abc", "false\n"},
        {"print number? 12", "true\n"},
        {"print number? true", "false\n"},
    });
}

// equal? looks inside lists, ignores case and compares numbers by value with some tolerance, as
// 0.1 + 0.2 differs from 0.3 in its last bit. identical? minds the case. eq tells two separately
// written lists apart even when their contents match.
TEST_F(ArithmeticTest, EqualityRules) {
    Expect({
        {"print equal? [1 [a b]] [1.0 [A b]]", "true\n"},
        {"print equal? 1 \"1", "true\n"},
        {"print equal? sum 0.1 0.2 0.3", "true\n"},
        {"print equal? \"ABC \"abc", "true\n"},
        {"print identical? \"ABC \"abc", "false\n"},
        {"print identical? \"abc \"abc", "true\n"},
        {"print equal? \"true true", "true\n"},
        {"print equal? [a] \"a", "false\n"},
        {"print eq [a] [a]", "false\n"},
        {"print eq \"abc \"abc", "true\n"},
        {"print eq 1 1", "true\n"},
    });
    // identical? leaves the exact flag off again.
    EXPECT_EQ(Run("print identical? \"A \"a print equal? \"A \"a"), "false\ntrue\n");
}

TEST_F(ArithmeticTest, ZeroSnapOnlyInStandAloneNamespaces) {
    MakeStandAlone("calc");
    Expect({
        {"core-core \"calc [print 0.3 - 0.1 - 0.2]", "0\n"},
        {"core-core \"calc [print (sum 0.1 0.2 -0.3)]", "0\n"},
        {"core-core \"calc [print diff 0.3 0.3]", "0\n"},
        {"core-core \"calc [print 7 / 2]", "3.5\n"},
        {"core-core \"calc [print 2 + 3 * 4]", "14\n"},
        {"core-core \"calc [print 1 / 0]", "Cannot divide by zero\n"},
        {"print (sum 0.1 0.2 -0.3)", "2.77555756156e-017\n"},
        {"print diff diff 0.3 0.1 0.2", "-2.77555756156e-017\n"},
    });
}

// The results for seed 1 are one draw, 2064, reduced modulo the whole part of the input: 2064 mod
// 100 is 64, and 7.9 counts as 7, giving 6. Inputs from 1 to 16384 are accepted.
TEST_F(ArithmeticTest, RandomGenerator) {
    Expect({
        {".rerandom 1 print random 100", "64\n"},
        {".rerandom 1 print random 7.9", "6\n"},
        {".rerandom 1 print random 16384", "2064\n"},
        {"print random 1", "0\n"},
        {"print random 0", "random does not like 0 as input\n"},
        {"print random 16385", "random does not like 16385 as input\n"},
        {"print random -1", "random does not like -1 as input\n"},
    });
    // random 1 still advances the states.
    Run(".rerandom 1 print random 1");
    // The two states add up to 2064, the number that random 16384 prints after the same seed.
    EXPECT_EQ(primitives::RandomState1, 1033u);
    EXPECT_EQ(primitives::RandomState2, 1031u);
}

// The first three draws must come straight after the console starts, because rerandom goes back to
// the starting state and not to where the line began.
TEST_F(ArithmeticTest, RerandomRepeatsTheSequenceThatFollowedBoot) {
    EXPECT_EQ(Run("make \"a (list random 1000 random 1000 random 1000) rerandom "
                  "print equal? :a (list random 1000 random 1000 random 1000)"),
              "true\n");
}

TEST_F(ArithmeticTest, HexoutSetsTheRequestFlag) {
    EXPECT_EQ(Run("hexout \"true"), "");
    EXPECT_TRUE(primitives::HexOutputRequested);
    EXPECT_EQ(Run("hexout \"no"), "no is not true or false\n");
    // The refused word must leave the flag as the earlier line set it.
    EXPECT_TRUE(primitives::HexOutputRequested);
    Run("hexout false");
    EXPECT_FALSE(primitives::HexOutputRequested);
}

} // namespace
} // namespace primtest
