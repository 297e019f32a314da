// The console's line editor and its handling of definitions, checked on
// the screen a terminal would show for the editor's output.
#include "console/editor.h"
#include "console/protocol.h"
#include "console/session.h"
#include "console/workspace.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace console;

namespace {

// A small terminal: enough of one to apply what the editor writes (CR, LF,
// printable bytes with wrapping, and the cursor and erase sequences it uses).
struct Terminal {
    int columns;
    std::vector<std::string> rows{""};
    int row = 0, col = 0;
    bool wrapPending = false;

    explicit Terminal(int c) : columns(c) {}

    std::string& Row() {
        while (static_cast<int>(rows.size()) <= row)
            rows.push_back("");
        return rows[row];
    }
    void Put(char ch) {
        if (wrapPending) {
            row++, col = 0, wrapPending = false;
        }
        std::string& r = Row();
        if (static_cast<int>(r.size()) <= col) r.resize(col + 1, ' ');
        r[col] = ch;
        if (col == columns - 1) {
            wrapPending = true;
        } else {
            col++;
        }
    }
    void Apply(const std::string& s) {
        for (size_t i = 0; i < s.size(); i++) {
            char c = s[i];
            if (c == '\r') {
                col = 0, wrapPending = false;
            } else if (c == '\n') { // the terminal's output processing adds the CR
                row++, col = 0, wrapPending = false;
            } else if (c == '\x1b' && s[i + 1] == '[') {
                size_t j = i + 2;
                int n = 0;
                while (isdigit(static_cast<unsigned char>(s[j])))
                    n = n * 10 + (s[j++] - '0');
                if (n == 0) n = 1;
                wrapPending = false;
                switch (s[j]) {
                case 'A': row -= n; break;
                case 'B': row += n; break;
                case 'C': col = std::min(col + n, columns - 1); break;
                case 'K': Row().resize(std::min<size_t>(Row().size(), col)); break;
                default: ADD_FAILURE() << "unexpected sequence " << s[j];
                }
                EXPECT_GE(row, 0);
                i = j;
            } else {
                Put(c);
            }
        }
    }
    std::string Screen() const {
        std::string out;
        for (const std::string& r : rows) {
            std::string t = r.substr(0, r.find_last_not_of(' ') + 1);
            out += t + "\n";
        }
        while (out.size() >= 2 && out.ends_with("\n\n"))
            out.pop_back();
        return out;
    }
};

// Types the keys and returns the finished line ("" with no event).
std::string Typed(const std::string& keys) {
    LineEditor editor;
    std::string screen;
    std::vector<EditorEvent> events = editor.Feed(keys, &screen);
    return events.empty() ? "<none>" : events[0].line;
}

TEST(LineEditor, EditingKeys) {
    struct Case {
        std::string keys, line;
    };
    const Case cases[] = {
        {"sendl 1\r", "sendl 1"},
        {"abc\x7f\r", "ab"},                // backspace
        {"abc\x01X\r", "Xabc"},             // Ctrl-A
        {"ab\x1b[Dc\r", "acb"},             // left arrow
        {"ab\x1b[D\x1b[D\x1b[Cc\r", "acb"}, // left, left, right
        {"abc\x01\x1b[3~\r", "bc"},         // delete
        {"hello world\x17\r", "hello "},    // Ctrl-W
        {"abcd\x02\x02\x0b\r", "ab"},       // Ctrl-B, Ctrl-K
        {"abcd\x02\x15\r", "d"},            // Ctrl-U
        {"ab\x01\x05"
         "c\r",
         "abc"},                            // Ctrl-E
        {"a\xc3\xb1\x7f\r", "a"},           // a two-byte character goes whole
        {"\xc3\xb1\x1b[Dx\r", "x\xc3\xb1"}, // and is stepped over whole
        {"ab\x04\x01\x04\r", "b"},          // Ctrl-D deletes in a line
        {"a\r\nb", "a"},                    // CR LF is one line end
        {"abc", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Typed(c.keys), c.line) << c.keys;
}

TEST(LineEditor, KeysSplitAcrossReadsAndLinesOneAtATime) {
    LineEditor editor;
    std::string screen;
    EXPECT_TRUE(editor.Feed("ab\x1b", &screen).empty());
    EXPECT_TRUE(editor.Feed("[", &screen).empty());
    EXPECT_TRUE(editor.Feed("Dc\rsecond\rthird", &screen).size() == 1);
    EXPECT_TRUE(editor.KeysWaiting());
    std::vector<EditorEvent> next = editor.Feed("", &screen);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].line, "second");
    EXPECT_TRUE(editor.Feed("", &screen).empty());
    EXPECT_EQ(editor.Buffer(), "third");
}

TEST(LineEditor, ControlKeysAndHistory) {
    LineEditor editor;
    std::string screen;
    EXPECT_EQ(editor.Feed("\x04", &screen)[0].kind, EditorEvent::EndOfInput);
    std::vector<EditorEvent> e = editor.Feed("half\x03", &screen);
    EXPECT_EQ(e[0].kind, EditorEvent::Interrupt);
    EXPECT_EQ(editor.Buffer(), "");
    editor.LoadHistory({"one", "two"});
    editor.Feed("draft\x1b[A", &screen);
    EXPECT_EQ(editor.Buffer(), "two");
    editor.Feed("\x10\x10", &screen); // Ctrl-P stops at the oldest
    EXPECT_EQ(editor.Buffer(), "one");
    editor.Feed("\x1b[B\x1b[B", &screen);
    EXPECT_EQ(editor.Buffer(), "draft");
    editor.Feed("\r", &screen);
    EXPECT_EQ(editor.History().back(), "draft");
}

TEST(LineEditor, OutputArrivingWhileTypingIsShownAboveTheLine) {
    Terminal term(20);
    LineEditor editor;
    editor.SetWidth(20);
    std::string screen = editor.SetPrompt("> ");
    editor.Feed("sendl 12", &screen);
    term.Apply(screen);
    term.Apply(editor.ShowOutput("tick\n"));
    term.Apply(editor.ShowOutput("ta")); // output without its line end yet
    EXPECT_EQ(term.Screen(), "tick\nta> sendl 12\n");
    term.Apply(editor.ShowOutput("ck\nlast\n"));
    EXPECT_EQ(term.Screen(), "tick\ntack\nlast\n> sendl 12\n");
    // A line longer than the terminal wraps and is still redrawn whole.
    screen.clear();
    editor.Feed(" 345678901234567", &screen);
    term.Apply(screen);
    term.Apply(editor.ShowOutput("more\n"));
    EXPECT_EQ(term.Screen(), "tick\ntack\nlast\nmore\n> sendl 12 345678901\n234567\n");
    screen.clear();
    editor.Feed("\x01\x1b[C\x1b[CX\r", &screen); // edit at the start of a wrapped line
    term.Apply(screen);
    EXPECT_EQ(term.Screen(), "tick\ntack\nlast\nmore\n> seXndl 12 34567890\n1234567\n");
}

TEST(Definitions, OpenAndCloseLines) {
    EXPECT_TRUE(OpensDefinition("to square :x"));
    EXPECT_TRUE(OpensDefinition("  TO greet"));
    EXPECT_FALSE(OpensDefinition("to"));         // no name: sent as a line
    EXPECT_FALSE(OpensDefinition("tomato 5"));   // another word
    EXPECT_FALSE(OpensDefinition("sendl \"to")); // not the first word
    EXPECT_TRUE(ClosesDefinition("end"));
    EXPECT_TRUE(ClosesDefinition("  END "));
    EXPECT_FALSE(ClosesDefinition("end 5"));
    EXPECT_FALSE(ClosesDefinition("ending"));
}

TEST(Definitions, CollectedTextGoesToTheLoader) {
    DefinitionCollector d;
    EXPECT_FALSE(d.Start("sendl 1"));
    ASSERT_TRUE(d.Start("to square :x"));
    EXPECT_EQ(d.Name(), "square");
    EXPECT_FALSE(d.Add("  output product :x :x"));
    EXPECT_TRUE(d.Add("   end"));
    EXPECT_EQ(d.Take(), "to square :x\r\n  output product :x :x\r\nend\r\n");
    EXPECT_FALSE(d.Collecting());

    EXPECT_EQ(EncodeLoad("to a\nend\n", "a defined"),
              "evalstring readstring sendl \"|a defined|\r\n" + EncodeData("to a\nend\n"));
    // A name that cannot be quoted, or that makes the line too long, gets no
    // report; the definition still goes.
    EXPECT_EQ(EncodeLoad("x", "a|b defined"), "evalstring readstring\r\n" + EncodeData("x"));
    EXPECT_EQ(EncodeLoad("x", std::string(200, 'n')),
              "evalstring readstring\r\n" + EncodeData("x"));
}

TEST(Definitions, BatchPlans) {
    std::vector<BatchStep> steps;
    std::string error;
    ASSERT_TRUE(PlanBatch({"to f", "sendl 1", "end", "f", "\\help"}, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].lines.size(), 3u);
    EXPECT_EQ(steps[0].bytes, EncodeLoad("to f\r\nsendl 1\r\nend\r\n", "f defined"));
    EXPECT_EQ(steps[1].bytes, "f\r\n");
    EXPECT_EQ(steps[2].localText, kHelpText);
    // A definition's lines may be longer than the kernel's line.
    EXPECT_TRUE(PlanBatch({"to f", "sendl \"" + std::string(300, 'a'), "end"}, &steps, &error));
    EXPECT_FALSE(PlanBatch({"sendl 1", "to f", "sendl 1"}, &steps, &error));
    EXPECT_EQ(error, "line 2: the definition of f has no end line");
    EXPECT_FALSE(PlanBatch({"\\load /nonexistent/procs.lgo"}, &steps, &error));
    EXPECT_FALSE(PlanBatch({"\\help", "\\data x"}, &steps, &error));
}

} // namespace

namespace {

// The workspace keeps the last definition of each name, from typed
// definitions and from program texts with any line ends.
TEST(Workspace, KeepsTheLastDefinitionOfEachName) {
    console::Workspace w;
    w.Add("square", "to square :x\r\noutput :x\r\nend\r\n");
    EXPECT_EQ(w.AddProgram("ignored\nto twice :x\n; doubles\noutput sum :x :x\nend\n"
                           "to SQUARE :x\r\noutput product :x :x\r\nend\r\nto open\nsendl 1"),
              3u);
    EXPECT_EQ(w.Count(), 3u);
    EXPECT_EQ(*w.Find("Square"), "to SQUARE :x\r\noutput product :x :x\r\nend\r\n");
    EXPECT_EQ(*w.Find("twice"), "to twice :x\r\n; doubles\r\noutput sum :x :x\r\nend\r\n");
    EXPECT_EQ(w.Find("none"), nullptr);
    EXPECT_EQ(w.Text(), *w.Find("square") + *w.Find("twice") + "to open\r\nsendl 1\r\nend\r\n");
}

TEST(Workspace, SaveWritesTheWholeTextOrNothing) {
    std::string folder = ::testing::TempDir() + "ambrel-ws-" + std::to_string(getpid());
    std::string path = folder + ".lgo";
    console::Workspace w;
    EXPECT_EQ(console::SaveWorkspace(w, path),
              "nothing to save: no definitions were made in this session\n");
    w.Add("a", "to a\r\nend\r\n");
    EXPECT_EQ(console::SaveWorkspace(w, path), "saved 1 definition to " + path + "\n");
    std::string text, error;
    ASSERT_TRUE(console::ReadDataFile(path, &text, &error)) << error;
    EXPECT_EQ(text, "to a\r\nend\r\n");
    // A folder that does not exist: an error, and the old file stays.
    std::string bad = folder + "/missing/ws.lgo";
    EXPECT_TRUE(console::SaveWorkspace(w, bad).starts_with("cannot write " + bad)) << bad;
    std::remove(path.c_str());
}

} // namespace
