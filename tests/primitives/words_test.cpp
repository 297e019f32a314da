/*
 * Checks the primitives that join, split, convert and read back texts, mostly by the text they
 * print and by the type number of the result. Much of it turns on which of two forms a text takes:
 * a Word, shown as type 6, or a String, shown as type 7. A whole line is read before it runs, so a
 * literal later in the line can already have made a spelling known to an earlier command. Several
 * expectations depend on that.
 */
#include "kernel/reader/printer.h"
#include "tests/primitives/harness.h"

#include <string>

namespace primtest {
namespace {

using WordsTest = VocabularyTest;

// A list is joined by its printed text without the outer brackets, so [b c] adds "b c". The # form
// writes numbers in hexadecimal, turning 16 into 0x10 between its neighbours. The dotted form
// makes a Word even of a spelling not seen before, which is why zqxw gives 6 where zqxv gives 7.
TEST_F(WordsTest, JoiningAndPrintingIntoWords) {
    Expect({
        {"print word \"ab \"cd", "abcd\n"},
        {"print (word \"a 1 [b c] 2.5)", "a1b c2.5\n"},
        {"print type word \"pr \"int", "6\n"}, // an interned spelling is a Word
        {"print type word \"zq \"xv", "7\n"},  // any other text stays a String
        {"print (#word 255)", "0xff\n"},
        {"print (#word \"x 16 \"y)", "x0x10y\n"},
        {"print (#word 255) print 255", "0xff\n255\n"}, // hex mode is off again
        {"print .word \"ab \"cd", "abcd\n"},
        {"print type .word \"zq \"xw", "6\n"},
        {"print .word \"ab []", ".word does not like [] as input\n"},
        {"print unparse [a [b c] |d e|]", "a [b c] |d e|\n"},
        {"print unparse \"|a b|", "|a b|\n"},
        {"print string [a b]", "[a b]\n"},
        {"print string []", "[]\n"},
        {"print type string \"a", "7\n"},
        {"print bstring true", "true\n"},
        {"print bstring \"FALSE", "false\n"},
        {"print bstring 1", "1 is not true or false\n"},
        {"print bparse \"true", "true\n"},
        {"print bparse \"false", "false\n"},
        {"print bparse \"TRUE", "bparse does not like TRUE as input\n"},
    });
    std::string long100(100, 'k');
    EXPECT_EQ(Run("print count word \"" + long100 + " \"" + long100), "200\n");
    std::string long200(200, 'k');
    // A Word cannot hold a text this long, so .word refuses the first input, where word would have
    // made a String.
    EXPECT_EQ(Run("print count .word \"" + long200 + " \"" + long100),
              ".word does not like " + long200 + " as input\n");
}

// Words and Strings are joined without printing: the result is still the
// interned Word only for an exact spelling of at most 64 bytes.
TEST_F(WordsTest, JoinedTextsBecomeWordsOnlyUpTo64Bytes) {
    std::string m32(32, 'm'), m64(64, 'm'), n32(32, 'n'), k100(100, 'k');
    // The second print matters although it comes last: reading its literal interns the 64 letters
    // before word runs, so the join finds that spelling and gives a Word.
    EXPECT_EQ(Run("print type word \"" + m32 + " \"" + m32 + " print \"" + m64),
              "6\n" + m64 + "\n");
    // One byte more, 65 in all, is past the limit and gives a String.
    EXPECT_EQ(Run("print type (word \"" + m32 + " \"" + m32 + " \"m)"), "7\n");
    EXPECT_EQ(Run("print type word \"" + n32 + " \"" + n32), "7\n"); // 64 bytes, never interned
    // The interned spelling is print in small letters, so PRINT does not match it exactly and
    // stays a String. Joining two empty words gives the empty Word.
    Expect({
        {"print type word \"PR \"INT", "7\n"}, // only another capitalisation is interned
        {"print type word \"|| \"||", "6\n"},
        {"print (word \"a \"b \"c \"d \"e \"f \"g \"h \"i \"j \"k)", "abcdefghijk\n"},
    });
    // A long String joined with Words, as the first, middle and last input.
    Run("make \"s word \"" + k100 + " \"z");
    EXPECT_EQ(Run("print (word \"a :s \"b :s) print type word :s \"y"),
              "a" + k100 + "zb" + k100 + "z\n7\n");
    EXPECT_EQ(Run("print (word \"a \"b \"c \"d \"e \"f \"g \"h \"i \"j :s)"),
              "abcdefghij" + k100 + "z\n");
}

// Each step copies a long String into a new one while the arena fills, so
// the copies are made across compactions that move their sources.
TEST_F(WordsTest, LongWordsBuiltAndTakenApartAcrossCompactions) {
    // Build adds one letter per step, 97 plus the step number modulo 26. Step 1 adds b and step 26
    // adds a, so the text starts with b. Tail and head then shorten it by one character per step,
    // each step making another long copy.
    Define("to build :n\nmake \"w \"||\nmake \"k 0\n"
           "repeat :n [make \"k sum :k 1 make \"w word :w char sum 97 remainder :k 26]\n"
           "output :w\nend\n"
           "to tail :w :n\nrepeat :n [make \"w butfirst :w]\noutput :w\nend\n"
           "to head :w :n\nrepeat :n [make \"w butlast :w]\noutput :w\nend\n");
    // Follows the same formula as build, starting from k = 1, so the letters match position by
    // position.
    std::string expected;
    for (int k = 1; k <= 3000; k++)
        expected += char('a' + k % 26);
    EXPECT_EQ(Run("print build 3000"), expected + "\n");
    EXPECT_EQ(Run("print tail build 3000 2990"), expected.substr(2990) + "\n");
    EXPECT_EQ(Run("print head build 3000 2990"), expected.substr(0, 10) + "\n");
    // What is left is a Word once it is an interned spelling of 64 bytes.
    std::string tail64 = expected.substr(2936), head64 = expected.substr(0, 64);
    // 3000 - 2936 leaves 64 characters, and the literal in the same line makes that spelling an
    // interned one.
    EXPECT_EQ(Run("print type tail build 3000 2936 print \"" + tail64), "6\n" + tail64 + "\n");
    EXPECT_EQ(Run("print type head build 3000 2936 print \"" + head64), "6\n" + head64 + "\n");
    // Here 65 characters are left, too many for a Word.
    EXPECT_EQ(Run("print type tail build 3000 2935"), "7\n");
}

TEST_F(WordsTest, CharactersAndCodes) {
    // Char takes codes from 1 to 65535 and quotes a refused input as it was written, so 1e6 is not
    // expanded in the message. A number given to ascii is taken by its digits, so 7 gives 55.
    // Alphaless? is strict and ignores case, which makes it false for "a" against "a" and for "A"
    // against "a" alike.
    Expect({
        {"print char 65", "A\n"},
        {"print ascii char 65", "65\n"},
        {"print ascii \"abc", "97\n"},
        {"print ascii 7", "55\n"},
        {"print char 0", "char does not like 0 as input\n"},
        {"print char 65536", "char does not like 65536 as input\n"},
        {"print char \"|1e6|", "char does not like 1e6 as input\n"},
        {"print char \"x", "char does not like x as input\n"},
        {"print remainder 7 -1", "0\n"},
        {"print remainder \"17 \"|5|", "2\n"},
        {"print ascii \"||", "ascii does not like  as input\n"},
        {"print lowercase \"|ABC d|", "abc d\n"},
        {"print lowercase 12", "12\n"},
        {"print lowercase [A]", "lowercase does not like [A] as input\n"},
        {"print alphaless? \"ab \"abc", "true\n"},
        {"print alphaless? \"abc \"ABD", "true\n"},
        {"print alphaless? \"b \"a", "false\n"},
        {"print alphaless? \"a \"a", "false\n"},
        {"print alphaless? \"A \"a", "false\n"},
    });
}

TEST_F(WordsTest, ReadingTextBackIntoValues) {
    // Parse outputs a list of everything in the text, even for a single number, while
    // readfromstring stops after the first item. The conversions pass through what they cannot
    // convert: abc stays a Word and [a] stays a list. The input of makestring is not its length,
    // as the new String counts 0 characters.
    Expect({
        {"show parse \"|a [b] 3|", "[a [b] 3]\n"},
        {"show parse \"||", "[]\n"},
        {"show parse 12", "[12]\n"},
        {"show parse [a]", "parse does not like [a] as input\n"},
        {"show readfromstring \"|[a b] c|", "[a b]\n"},
        {"show readfromstring \"|[] c|", "[]\n"},
        {"print type stringtonum \"3.5", "2\n"},
        {"print stringtonum \"3.5", "3.5\n"},
        {"print type stringtonum \"abc", "6\n"},
        {"print numtostring 3.5", "3.5\n"},
        {"print type numtostring 3.5", "7\n"},
        {"print numtostring \"abc", "abc\n"},
        {"show numtostring [a]", "[a]\n"},
        {"print count makestring 10", "0\n"},
        {"print type makestring 10", "7\n"},
        {"print makestring -1", "makestring does not like -1 as input\n"},
    });
    // Long texts are read whole.
    std::string digits(300, '1');
    // All 300 digits have to be read to reach the exponent 299; a text cut short would give a
    // smaller one. Printing rounds to 12 digits.
    EXPECT_EQ(Run("print stringtonum \"" + digits), "1.11111111111e+299\n");
}

TEST_F(WordsTest, NumberTextsUseAFullStopWhateverTheLocale) {
    reader::DecimalSeparator = ',';
    // Only print follows the separator. Numtostring keeps the full stop, so its texts can be read
    // back under any setting.
    EXPECT_EQ(Run("print 3.5 print numtostring 3.5"), "3,5\n3.5\n");
    EXPECT_EQ(Run("print sum stringtonum \"3.5 1"), "4,5\n");
    // The separator is global and is put back by hand. The checks above are EXPECT and not ASSERT,
    // so a failed one does not skip this line.
    reader::DecimalSeparator = '.';
}

} // namespace
} // namespace primtest
