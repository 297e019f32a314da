/*
 * Feeds program text to the reader's loaders and checks the procedure lists they bind. A test
 * loads text through LoadProcedures or DefineAll, then looks the names up again through Bound,
 * which turns a binding into typed text. LoadProcedures defines into reader::DefinitionNamespace,
 * which object lines move, while DefineAll takes its namespace as an argument. The last test runs
 * the scanners FindKeyword and FindEnd directly on a read range.
 */
#include "fixture.h"

namespace readertest {
namespace {

class LoaderTest : public KernelTest {
  protected:
    // Describe of the procedure list bound to name under key, or "none".
    std::string Bound(const char* name, int32_t key = kKeySys) {
        Cell word{0, 0, 0}, out{0, 0, 0};
        MakeText(Word, name, &word);
        LookupBinding(&word, &out, key);
        // An unbound name leaves out with type Nothing, so a missing procedure reads "none" and
        // differs from one with an empty body, "[H0]".
        std::string text = out.type == Nothing ? "none" : DescribeProcedure(&out);
        ClearCell(&out);
        return text;
    }
};

TEST_F(LoaderTest, ToDefinitions) {
    reader::LoadProcedures("ignored line\r\n"
                           "to square :size\r\n"
                           "  output :size * :size ; squared\r\n"
                           "end\r\n"
                           "more ignored [text\r\n"
                           "TO Shout :a :b\n[x] :a\nEND\n"
                           "tomato\n"
                           "  end\n"
                           "print 1\n"
                           "end\n"
                           "to last\nrest of the text");
    // The list is flat: the input count, the inputs, then the body without line breaks or
    // comments. One input gives H1 and C:size before W:output.
    EXPECT_EQ(Bound("square"), "[H1 C:size W:output C:size W:* C:size]");
    EXPECT_EQ(Bound("shout"), "[H2 C:a C:b [W:x] C:a]");
    // "tomato" opens a definition named "mato"; an indented end does not close it.
    EXPECT_EQ(Bound("mato"), "[H0 W:end W:print N:1]");
    EXPECT_EQ(Bound("last"), "[H0 W:rest W:of W:the W:text]");
    EXPECT_EQ(Bound("more"), "none");
}

// A comment ends at its line's end, LF or CR LF: the body goes on after it.
TEST_F(LoaderTest, CommentsEndAtTheirLine) {
    reader::LoadProcedures("to lf :x\n; squares its input\noutput product :x :x ; here\nend\n"
                           "to crlf :x\r\n; squares its input\r\noutput :x\r\nend\r\n");
    EXPECT_EQ(Bound("lf"), "[H1 C:x W:output W:product C:x C:x]");
    EXPECT_EQ(Bound("crlf"), "[H1 C:x W:output C:x]");
}

TEST_F(LoaderTest, EndInAStandAloneNamespaceMayBeIndented) {
    // The flag is part of the key itself and changes which lines close a definition: the indented
    // END ends walk here, where in sys it would be a word of the body.
    int32_t key = AllocNamespaceId() | kStandAloneFlag;
    reader::DefinitionNamespace = key;
    reader::LoadProcedures("to walk\n  forward\n  END\nto run\n\tgo\n\tending\n\tend of it\n");
    EXPECT_EQ(Bound("walk", key), "[H0 W:forward]");
    EXPECT_EQ(Bound("run", key), "[H0 W:go W:ending]");
    EXPECT_EQ(reader::DefinitionNamespace, key);
}

TEST_F(LoaderTest, DefineLines) {
    reader::LoadProcedures("define twice [x] [output :x + :x]\n"
                           "define bare [] [\n  print 1\n]\n"
                           "define bad x [y]\n"
                           "define [no] [] []\n");
    // Inputs keep the type they had in define's list, so [x] gives W:x where a `to` title gives
    // C:x.
    EXPECT_EQ(Bound("twice"), "[H1 W:x W:output C:x W:+ C:x]");
    EXPECT_EQ(Bound("bare"), "[H0 W:print N:1]");
    EXPECT_EQ(Bound("bad"), "none");
}

TEST_F(LoaderTest, ObjectLinesChangeTheDefinitionNamespace) {
    reader::LoadProcedures("make-object turtle sys\n"
                           "to move\nstep\nend\n");
    int32_t turtle = reader::DefinitionNamespace;
    EXPECT_NE(turtle, kKeySys);
    EXPECT_EQ(Bound("move", turtle), "[H0 W:step]");
    EXPECT_EQ(Bound("move"), "none");

    reader::LoadProcedures("object sys\nto home\nend\nobject turtle\n");
    EXPECT_EQ(Bound("home"), "[H0]");
    EXPECT_EQ(reader::DefinitionNamespace, turtle);

    EXPECT_EQ(CatchRaise([] { reader::LoadProcedures("object nowhere\n"); }), errdnlr1);
    EXPECT_EQ(CatchRaise([] { reader::LoadProcedures("make-object child nowhere\n"); }), errdnlr1);
    EXPECT_EQ(CatchRaise([] { reader::LoadProcedures("object\nsys\n"); }), errdnlr1);
}

TEST_F(LoaderTest, LenientLoaderReplacesAndChecksNothing) {
    reader::LoadProcedures("to f\nold\nend\nto f\nnew ]\nend\nto 3\nend\nto\nend\n");
    EXPECT_EQ(Bound("f"), "[H0 W:new]");
}

TEST_F(LoaderTest, StrictLoaderRecordsNamesAndRaises) {
    int32_t key = AllocNamespaceId();
    reader::DefineAll("to a\nend\nmake-object x sys\nto b :n\nb\nend\n", key);
    EXPECT_EQ(Describe(&reader::DefinedNames), "[W:a W:b]");
    EXPECT_EQ(Bound("b", key), "[H1 C:n W:b]");
    EXPECT_EQ(Bound("b"), "none");
    // DefineAll did not act on the make-object line: b went under key, and the definition
    // namespace is still sys.
    EXPECT_EQ(reader::DefinitionNamespace, kKeySys);

    // What was read before a bracket or bar error stays bound: x is kept, but y, after the stray
    // bracket, is not. An open bracket or bar is closed at the end line, so the bar word holds the
    // line break.
    struct {
        const char* text;
        int code;
        const char* bound; // Describe of the binding of p after the error
    } cases[] = {
        {"to p\nx ]\ny\nend\n", errmslb, "[H0 W:x]"},
        {"to p\n[x\nend\n", errmsrb, "[H0 [W:x]]"},
        {"to p\n|x\nend\n", errmscb, "[H0 W:x\n]"},
        {"to 3\nend\n", errchkbi, "none"},
        {"to a\nend\n", erriap, "none"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Unbind(&reader::DefinedNames, key);
        Cell p{0, 0, 0};
        MakeText(Word, "p", &p);
        // The bar case leaves p bound; without this the rows that expect "none" would find its
        // list.
        Unbind(&p, key);
        EXPECT_EQ(CatchRaise([&] { reader::DefineAll(c.text, key); }), c.code);
        EXPECT_EQ(Bound("p", key), c.bound);
    }
    // These cells hold what the last row left, so that row must stay last.
    EXPECT_EQ(DescribeProcedure(&ResultCell), "[H0]"); // erriap leaves the list, name in WorkCell1
    EXPECT_EQ(Describe(&WorkCell1), "W:a");

    EXPECT_EQ(CatchRaise([&] { reader::DefineAll("to 3\nend\n", key); }), errchkbi);
    EXPECT_EQ(Describe(&ResultCell), "N:3");
}

TEST_F(LoaderTest, FindEndAndKeywords) {
    std::string text = " \t  Define x\nto\n";
    reader::SetReadRange(text.c_str(), text.c_str() + text.size());
    EXPECT_EQ(reader::FindKeyword(), kDefineSlot);
    EXPECT_EQ(reader::Reader.read, text.c_str() + 4);

    std::string body = "title\r\nend\r\n";
    reader::SetReadRange(body.c_str(), body.c_str() + body.size());
    // The result is the start of the end line: "title" and its CR LF take 7 bytes.
    EXPECT_EQ(reader::FindEnd(), body.c_str() + 7);
    std::string open = "title\nendless\nend-of\n";
    reader::SetReadRange(open.c_str(), open.c_str() + open.size());
    EXPECT_EQ(reader::FindEnd(), open.c_str() + open.size());
}

} // namespace
} // namespace readertest
