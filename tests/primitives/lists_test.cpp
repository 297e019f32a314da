/*
 * Checks the primitives that take apart, build, search and change words and lists. A list can be a
 * view into an object that other lists also use, so many cases change one list and then show
 * another, to pin down which operations share storage and which copy it. `show` is used where the
 * outer brackets matter, since `print` drops them.
 */
#include "tests/primitives/harness.h"

namespace primtest {
namespace {

using ListsTest = VocabularyTest;

// item counts from 1 and nth from 0, so item 2 and nth 1 name the same element. Past the end of a
// list they differ: item reports too few items, while nth refuses the index. Numbers are taken
// apart by their digits, so first 123 is 1. Taking the only element or character away leaves an
// empty list or word, but taking something from an empty one is an error.
TEST_F(ListsTest, TakingApartWordsAndLists) {
    Expect({
        {"print first \"abc", "a\n"},
        {"print last \"abc", "c\n"},
        {"print butfirst \"abc", "bc\n"},
        {"print butlast \"abc", "ab\n"},
        {"print empty? bf \"a", "true\n"},
        {"print first 123", "1\n"},
        {"show first [[a b] c]", "[a b]\n"},
        {"show last [a [b c]]", "[b c]\n"},
        {"show bf [a]", "[]\n"},
        {"show bf [a b c]", "[b c]\n"},
        {"show bl [a b c]", "[a b]\n"},
        {"show bl [a]", "[]\n"},
        {"print first \"||", "first does not like  as input\n"},
        {"print first []", "first does not like [] as input\n"},
        {"print last []", "last does not like [] as input\n"},
        {"show item 2 [a [b] c]", "[b]\n"},
        {"print item 2 \"abc", "b\n"},
        {"print item 3 [a b]", "Too few items in [a b]\n"},
        {"print item 0 [a b]", "item does not like 0 as input\n"},
        {"print nth 0 [a b]", "a\n"},
        {"print nth 2 \"abc", "c\n"},
        {"print nth 2 [a b]", "nth does not like 2 as input\n"},
    });
}

TEST_F(ListsTest, ButfirstSharesItsObjectWithTheList) {
    // b starts at the second element of a's object, so storing x at position 2 of a changes the
    // first element of b.
    EXPECT_EQ(Run("make \"a [a b c] make \"b bf :a setitem 2 :a \"x show :b show :a"),
              "[x c]\n[a x c]\n");
}

// se opens its list inputs by one level: [b [c]] adds b and [c], and [] adds nothing. list keeps
// its inputs whole. makelist has two limits: 40000 passes the input check but runs out of space,
// while 70000 is refused as an input. copylist of a butfirst view copies just the elements in
// view.
TEST_F(ListsTest, BuildingLists) {
    Expect({
        {"show fput \"a [b c]", "[a b c]\n"},
        {"show lput \"a [b c]", "[b c a]\n"},
        {"show fput [a] []", "[[a]]\n"},
        {"show lput \"a []", "[a]\n"},
        {"show fput \"a \"b", "fput does not like b as input\n"},
        {"show se [a b] \"c", "[a b c]\n"},
        {"show se [] []", "[]\n"},
        {"show (se \"a [b [c]] [] \"d)", "[a b [c] d]\n"},
        {"show list [a] \"b", "[[a] b]\n"},
        {"show (list \"a)", "[a]\n"},
        {"show makelist 3", "[[] [] []]\n"},
        {"show makelist 0", "[]\n"},
        {"show makelist 40000", "Out of Space\n"},
        {"show makelist 70000", "makelist does not like 70000 as input\n"},
        {"show reverse [a [b] c]", "[c [b] a]\n"},
        {"show reverse []", "[]\n"},
        {"show copylist bf [a b c]", "[b c]\n"},
        {"show copylist []", "[]\n"},
    });
    // New lists leave their inputs as they were.
    EXPECT_EQ(Run("make \"l [b] make \"m fput \"a :l make \"n lput \"c :l show :l show :m show :n"),
              "[b]\n[a b]\n[b c]\n");
    // copylist makes a new object: storing into the copy leaves the original.
    EXPECT_EQ(Run("make \"l [a b] make \"c copylist :l setitem 1 :c \"x show :l show :c"),
              "[a b]\n[x b]\n");
}

// fput may build onto a list no other Cell holds instead of copying it;
// whoever else holds the list must still see it unchanged.
TEST_F(ListsTest, FputOntoAnUnsharedListLeavesEveryHolderAsItWas) {
    // down puts each number in front of the list its own recursive call has just output, a list
    // with no other holder. keep stores its input in `kept` and outputs the same list, so the list
    // that reaches fput has a second holder.
    Define("to down :n\nif less? :n 1 [output []]\noutput fput :n down difference :n 1\nend\n"
           "to keep :l\nmake \"kept :l\noutput :l\nend\n");
    // Building in place is allowed only while it cannot be seen. In the case with n and o, both
    // lists are built onto m; if the second fput reused the place in front of m that the first had
    // filled, n would start with y. In the last case m was itself built by fput, and storing at 1
    // and appending at 5 must still reach the right places, both in m and in its butfirst.
    Expect({
        {"show fput \"a fput \"b fput \"c list \"d \"e", "[a b c d e]\n"},
        {"show fput \"x bf bf (list \"a \"b \"c)", "[x c]\n"},
        {"show down 40",
         "[40 39 38 37 36 35 34 33 32 31 30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 "
         "15 14 13 12 11 10 9 8 7 6 5 4 3 2 1]\n"},
        {"show fput \"a keep list \"b \"c show :kept", "[a b c]\n[b c]\n"},
        {"make \"l list \"b \"c make \"m fput \"a :l setitem 1 :m \"z show :l show :m",
         "[b c]\n[z b c]\n"},
        {"make \"a (list \"a \"b \"c) make \"m fput \"z bf :a show :a show :m",
         "[a b c]\n[z b c]\n"},
        {"make \"m fput \"a fput \"b list \"c \"d make \"n fput \"x :m make \"o fput \"y :m "
         "show :n show :o",
         "[x a b c d]\n[y a b c d]\n"},
        {"make \"m fput \"a fput \"b list \"c \"d setitem 1 :m \"z setitem 5 :m \"e show :m "
         "show bf :m",
         "[z b c d e]\n[b c d e]\n"},
    });
}

// insertitem puts the new element before an existing one, so position 3 of a two-element list is
// not found and it cannot append. Positions count from the start of the view, not of the object
// under it. removeitem takes out the first match only, ignoring case: removing B from [a b c b]
// leaves the later b. With no match removeitem reports an error, whereas itempos gives 0.
TEST_F(ListsTest, InsertingAndRemoving) {
    Expect({
        {"show insertitem 1 bf [a b c] \"x", "[x b c]\n"},
        {"show insertitem 2 [a b] \"x", "[a x b]\n"},
        {"show insertitem 3 [a b] \"x", "Item not found\n"},
        {"show insertitem 0 [a b] \"x", "insertitem does not like 0 as input\n"},
        {"show removeitempos 2 [a b c]", "[a c]\n"},
        {"show removeitempos 1 [a]", "[]\n"},
        {"show removeitempos 4 [a b c]", "Item not found\n"},
        {"show removeitem \"B [a b c b]", "[a c b]\n"},
        {"show removeitem \"z [a]", "Item not found\n"},
        {"print itempos \"b [a B c]", "2\n"},
        {"print itempos 1 [a 1.0]", "2\n"},
        {"print itempos \"z [a]", "0\n"},
    });
}

// The index may be one past the end, which appends: position 3 for setitem and 2 for setnth on [a
// b]. One further is refused, and so is position 1 of an empty list, although that too is one past
// its end. An append through a butfirst view makes the longer list grow as well.
TEST_F(ListsTest, StoringInPlace) {
    Expect({
        {"make \"l [a b] setitem 3 :l \"c show :l", "[a b c]\n"},
        {"make \"l [a b] setnth 2 :l \"c show :l", "[a b c]\n"},
        {"make \"l [a b] setitem 1 :l [x] show :l", "[[x] b]\n"},
        {"make \"l [a b] setnth 1 :l \"y show :l", "[a y]\n"},
        {"setitem 0 [a b] \"c", "setitem does not like 0 as input\n"},
        {"setitem 4 [a b] \"c", "setitem does not like 4 as input\n"},
        {"setnth 3 [a b] \"c", "setnth does not like 3 as input\n"},
        {"setitem 1 [] \"c", "setitem does not like 1 as input\n"},
        {"setitem 1 \"ab \"c", "setitem does not like ab as input\n"},
    });
    // An append through a slice lands at the end of the shared object.
    EXPECT_EQ(Run("make \"a [a b] make \"b bf :a setitem 2 :b \"c show :a show :b"),
              "[a b c]\n[b c]\n");
}

// On words member? looks for a run of characters, ignoring case, and the empty word is found in
// abc. On lists it compares whole elements, so [b] is found in [a [b]]. A list cannot be looked
// for inside a word. Numbers and truth values count by their text: 1.5 has three characters and
// true has four.
TEST_F(ListsTest, SearchingAndCounting) {
    Expect({
        {"print member? \"bc \"abcd", "true\n"},
        {"print member? \"BC \"abcd", "true\n"},
        {"print member? \"|| \"abc", "true\n"},
        {"print member? \"abcde \"abc", "false\n"},
        {"print member? \"cd \"abcd", "true\n"},
        {"print member? \"ce \"abcd", "false\n"},
        {"print member? 2 12", "true\n"},
        {"print member? \"b [a B c]", "true\n"},
        {"print member? [b] [a [b]]", "true\n"},
        {"print member? \"z []", "false\n"},
        {"print member? [a] \"abc", "member? does not like [a] as input\n"},
        {"print count 123", "3\n"},
        {"print count 1.5", "3\n"},
        {"print count \"||", "0\n"},
        {"print count []", "0\n"},
        {"print count [a [b c]]", "2\n"},
        {"print count true", "4\n"},
        {"print empty? []", "true\n"},
        {"print empty? \"||", "true\n"},
        {"print empty? bf [a]", "true\n"},
        {"print empty? 0", "false\n"},
        {"print empty? [a]", "false\n"},
        {"print word? [a]", "false\n"},
        {"print word? []", "false\n"},
        {"print word? \"a", "true\n"},
        {"print word? 1", "true\n"},
        {"print list? []", "true\n"},
        {"print list? \"a", "false\n"},
    });
}

// The word is four bytes long but three characters. Its final b stands in a separate literal
// because C++ would otherwise read it as part of the hex escape before it.
TEST_F(ListsTest, TwoByteCharactersCountOnce) {
    // This mode is a global, so it is set back at the end of the test; a failed EXPECT does not
    // return early and still reaches that line.
    values::DbcsMode = true;
    // 0x82 0xA0 is one character when two-byte characters are on.
    std::string word = "\"a\x82\xA0"
                       "b";
    EXPECT_EQ(Run("print count " + word), "3\n");
    EXPECT_EQ(Run("print item 2 " + word), "\x82\xA0\n");
    EXPECT_EQ(Run("print last " + word), "b\n");
    EXPECT_EQ(Run("print butlast " + word), "a\x82\xA0\n");
    EXPECT_EQ(Run("print ascii char 41090"), "41090\n"); // 0xA082: lead 0x82, trail 0xA0
    values::DbcsMode = false;
}

} // namespace
} // namespace primtest
