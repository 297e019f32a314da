#include "kernel/reader/printer.h"
#include "tests/primitives/harness.h"

#include <string>

namespace primtest {
namespace {

using WordsTest = VocabularyTest;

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
    EXPECT_EQ(Run("print count .word \"" + long200 + " \"" + long100),
              ".word does not like " + long200 + " as input\n");
}

TEST_F(WordsTest, CharactersAndCodes) {
    Expect({
        {"print char 65", "A\n"},
        {"print ascii char 65", "65\n"},
        {"print ascii \"abc", "97\n"},
        {"print ascii 7", "55\n"},
        {"print char 0", "char does not like 0 as input\n"},
        {"print char 65536", "char does not like 65536 as input\n"},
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
    EXPECT_EQ(Run("print stringtonum \"" + digits), "1.11111111111e+299\n");
}

TEST_F(WordsTest, NumberTextsUseAFullStopWhateverTheLocale) {
    reader::DecimalSeparator = ',';
    EXPECT_EQ(Run("print 3.5 print numtostring 3.5"), "3,5\n3.5\n");
    EXPECT_EQ(Run("print sum stringtonum \"3.5 1"), "4,5\n");
    reader::DecimalSeparator = '.';
}

} // namespace
} // namespace primtest
