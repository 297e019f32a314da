/*
 * Runs short programs through the harness and compares what they print, covering variables,
 * locals, record lists, procedure definition and objects. Where printed text cannot show enough,
 * the tests look at the stored bindings themselves, such as the pair of keys an object name stands
 * for. Variables, procedures and objects outlive a single line, so later rows and later Run calls
 * in a test often build on what earlier ones left. Reordering rows can therefore break
 * expectations that look unrelated.
 */
#include "kernel/reader/loader.h"
#include "tests/primitives/harness.h"

#include <algorithm>

namespace primtest {
namespace {

using namespace values;

using NamesTest = VocabularyTest;

// The keys bound to an object's name.
Cell KeysOf(const char* name) {
    Cell word{0, 0, 0};
    MakeText(Word, name, &word);
    Cell ref{0, 0, 0};
    // Object names are bound under a key of their own. The word serves only as the lookup key and
    // is cleared afterwards, while the found cell goes back by value for the tests to read its
    // type, payload and aux.
    LookupBinding(&word, &ref, kKeyNamespaceNames);
    ClearCell(&word);
    return ref;
}

// A procedure name such as print has no value as a variable, so thing fails on it just as on an
// unknown word. A list given to make is a path into a record: [a] first needs a variable a, hence
// "a has no value", while [] names nothing and is refused as an input.
TEST_F(NamesTest, VariablesAndTheirErrors) {
    Expect({
        {"make \"x 5 print thing \"x", "5\n"},
        {"name [a b] \"y show :y", "[a b]\n"},
        {"print name? \"x", "true\n"},
        {"print name? \"neverseenname", "false\n"},
        {"print name? [x]", "false\n"},
        {"print thing \"neverseenword", "neverseenword has no value\n"},
        {"print thing \"print", "print has no value\n"},
        {"print gthing \"print", "print has no value\n"},
        {"make [a] 1", "a has no value\n"},
        {"make [] 1", "make does not like [] as input\n"},
        {"gmake \"g 7 print gthing \"g print gname? \"g print gname? [g]", "7\ntrue\nfalse\n"},
    });
}

TEST_F(NamesTest, InputsAndLocalsComeBeforeNamespaceVariables) {
    // In p, make changes the input, so :x prints 5 while gthing still finds the namespace's 1. In
    // q, gmake writes 9 past the input, so :x stays 2 inside and is 9 afterwards. In r, the local
    // z exists but has no value yet, so name? outputs false.
    Define("to p :x\nmake \"x 5\nprint :x\nprint gthing \"x\nend\n"
           "to q :x\ngmake \"x 9\nprint :x\nend\n"
           "to r\nlocal [y z]\nmake \"y 3\nprint :y\nprint name? \"z\nend\n");
    EXPECT_EQ(Run("make \"x 1 p 2 print :x"), "5\n1\n1\n");
    EXPECT_EQ(Run("q 2 print :x"), "2\n9\n");
    EXPECT_EQ(Run("make \"y 1 r print :y"), "3\nfalse\n1\n");
    EXPECT_EQ(Run("local \"y"), "local can only be used in a procedure\n");
}

TEST_F(NamesTest, RecordLists) {
    // Both variables hold the same list, so the rows change it through :r and look at it through
    // :s, which proves the change is made in place.
    Run("make \"r [person name Ann age 9] make \"s :r");
    // The first element is a head and not a key, so asking for person gives []. Keys match in any
    // case, and a new key is added at the end with its value. In [a b] the key b has no value
    // after it: rthing quietly outputs [] for such a list, but rmake and rremove raise an error.
    Expect({
        {"print rthing :r \"AGE", "9\n"},
        {"show rthing :r \"size", "[]\n"},
        {"show rthing :r \"person", "[]\n"},
        {"show rthing [] \"a", "[]\n"},
        {"show rthing [h k] \"k", "[]\n"},
        {"rmake :r \"size 3 show :s", "[person name Ann age 9 size 3]\n"},
        {"rmake :r \"age 10 show :s", "[person name Ann age 10 size 3]\n"},
        {"make [r age] 11 show :s", "[person name Ann age 11 size 3]\n"},
        {"make [r eyes] \"blue show :s", "[person name Ann age 11 size 3 eyes blue]\n"},
        {"rremove :r \"name show :s", "[person age 11 size 3 eyes blue]\n"},
        {"rremove :r \"nothere show :s", "[person age 11 size 3 eyes blue]\n"},
        {"make \"e [a b] make [e a] 1", "e has no value\n"},
        {"rmake [] \"k 1", "[] has no value\n"},
        {"rmake [a b] \"k 1", "[a b] has no value\n"},
        {"rremove [a b] \"a", "[a b] has no value\n"},
        {"rmake \"w \"k 1", "w has no value\n"},
    });
    // Removing the only pair leaves a list holding just the head, not the empty list.
    EXPECT_EQ(Run("make \"t [h k v] rremove :t \"k show :t"), "[h]\n");
}

TEST_F(NamesTest, DefiningProcedures) {
    // The rows run in order: twice is copied from double and has to survive the erasing of double.
    // Procedures defined in sys are listed by primitives next to the built-in sum, yet primitive?
    // tells them apart, giving false for twice.
    Expect({
        {"define \"sys \"double [x] [output sum :x :x] print double 4", "8\n"},
        {"print defined? \"sys \"double", "true\n"},
        {"print defined? \"sys \"undefinedname", "false\n"},
        {"print defined? \"sys [a]", "false\n"},
        {"copydef \"sys \"double \"sys \"twice print twice 3", "6\n"},
        {"copydef \"sys \"nosuchproc \"sys \"x", "copydef does not like nosuchproc as input\n"},
        {"print member? \"double primitives \"sys", "true\n"},
        {"eraseproc \"sys \"double print defined? \"sys \"double", "false\n"},
        {"print member? \"double primitives \"sys", "false\n"},
        {"print member? \"twice primitives \"sys", "true\n"},
        {"print member? \"sum primitives \"sys", "true\n"},
        {"print member? \"+ primitives \"prim", "true\n"},
        {"define \"nowhere \"f [] []", "define does not like nowhere as input\n"},
        {"print primitive? \"sum", "true\n"},
        {"print primitive? \"+", "true\n"},
        {"print primitive? \"repeat", "true\n"},
        {"print primitive? \"twice", "false\n"},
        {"print primitive? [sum]", "false\n"},
    });
}

TEST_F(NamesTest, ClonesWithAndWithoutAParent) {
    Run("clone [] \"solo clone \"sys \"kid clone \"kid \"grandkid");
    Cell solo = KeysOf("solo");
    ASSERT_EQ(solo.type, uint32_t(NamespaceRef));
    // Without a parent both halves of the reference hold the same flagged key, so the object
    // shares neither procedures nor variables with sys.
    EXPECT_EQ(solo.aux, solo.payload);
    EXPECT_NE(solo.aux & kStandAloneFlag, 0u);
    Cell kid = KeysOf("kid");
    // A clone of sys keeps the key of sys in aux for procedures and gets a key of its own in
    // payload for variables. Cloning kid passes the same aux on, so grandkid also runs the
    // procedures of sys.
    EXPECT_EQ(int32_t(kid.aux), kKeySys);
    EXPECT_EQ(kid.payload & kStandAloneFlag, 0u);
    Cell grandkid = KeysOf("grandkid");
    EXPECT_EQ(grandkid.aux, kid.aux); // runs its parent's procedures
    EXPECT_NE(grandkid.payload, kid.payload);
    // Inside ask, who is the object asked and sender is the one that asked. The variable v made
    // there belongs to kid alone, so name? is false in sys and in grandkid.
    Expect({
        {"print object? \"solo", "true\n"},
        {"print object? \"nosuchobject", "false\n"},
        {"print object? [a]", "false\n"},
        {"print who", "sys\n"},
        {"ask \"kid [print who print sender]", "kid\nsys\n"},
        {"ask \"kid [make \"v 1] print name? \"v ask \"kid [print :v]", "false\n1\n"},
        {"ask \"grandkid [print name? \"v]", "false\n"}, // nothing copied from the parent
        {"clone [] 5 print object? 5", "true\n"},
        {"clone [] [a]", "clone does not like [a] as input\n"},
    });
}

TEST_F(NamesTest, KillObjectForgetsTheObjectAndItsBindings) {
    int32_t key = MakeStandAlone("calc");
    Run("core-core \"calc [make \"x 5]");
    Cell x{0, 0, 0};
    MakeText(Word, "x", &x);
    // Variables are bound under the complement of the namespace key, while procedures use the key
    // itself. FindBinding gives 0 when there is no binding.
    EXPECT_NE(FindBinding(&x, ~key), 0u);
    EXPECT_EQ(Run("kill-object \"calc print object? \"calc"), "false\n");
    EXPECT_EQ(FindBinding(&x, ~key), 0u);
    // The name went together with the object, so a second kill finds nothing to remove and raises
    // an error.
    EXPECT_EQ(Run("kill-object \"calc"), "kill-object does not like calc as input\n");
}

TEST_F(NamesTest, NamesRunsBackIntoTheSameVariables) {
    MakeStandAlone("o");
    Run("core-core \"o [make \"x 5 make \"y \"hello make \"z [a [b] |c d|]]");
    std::string text = Run("print names \"o");
    std::vector<std::string> lines;
    // Each piece ends at a line feed. The extra one that print adds yields the empty string
    // expected below, which sorts first.
    for (size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    // Sorting keeps the test independent of the order in which names lists the variables.
    std::sort(lines.begin(), lines.end());
    // Each line ended with CR LF (the harness shows the pair as one "\n"),
    // and the printed text itself ends with one more.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "make \"x 5", "make \"y \"hello",
                                               "make \"z [a [b] |c d|]"}));
    // The text is kept in n outside the object, so clearing the object's variables does not lose
    // it.
    EXPECT_EQ(Run("make \"n names \"o clearnames \"o core-core \"o [print name? \"x]"), "false\n");
    // Show drops the bars around |c d|, so the count of 3 is what proves it came back as one word
    // and not two.
    EXPECT_EQ(
        Run("core-core \"o parse :n core-core \"o [print :x print :y show :z print count :z]"),
        "5\nhello\n[a [b] c d]\n3\n");
    // Clearname takes a list of names as well as a single word. With all three variables gone,
    // only the line end of print remains.
    EXPECT_EQ(Run("clearname \"o [x y] clearname \"o \"z print names \"o"), "\n");
}

TEST_F(NamesTest, ObjectSetsTheDefinitionNamespace) {
    int32_t key = MakeStandAlone("lib");
    // The command prints nothing; its effect is the key under which later definitions are bound.
    EXPECT_EQ(Run("object \"lib"), "");
    EXPECT_EQ(reader::DefinitionNamespace, key);
    EXPECT_EQ(Run("object \"nosuchobject"), "object does not like nosuchobject as input\n");
}

} // namespace
} // namespace primtest
