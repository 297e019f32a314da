// The learner's Logo (ambrel-console --learner) as a learner meets it:
// transcripts of batch sessions with the real console and kernel, and the
// turtle's window under a virtual X server, photographed and read pixel by
// pixel where the turtle's geometry puts its lines. The windows-x64 kernel
// runs the same sessions under wine when AMBREL_WINE_KERNEL names it.
#include "tests/e2e/commands.h"
#include "tests/e2e/virtual_display.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using e2e::HaveProgram;
using e2e::Quoted;
using e2e::RunCommand;
using e2e::Session;
using e2e::VirtualDisplay;
using e2e::WriteLines;

namespace fs = std::filesystem;

// Runs the console in learner mode on generated scripts and compares what it prints, and what its
// turtle draws, with fixed expectations. RunLearner and the two fixtures' Run methods write the
// lines to a temporary script, run a shell command and hand back a Session with the output and
// exit status. For a drawing, PhotographDrawing wraps such a run: a printed marker line sets off
// the screenshots while the session is still going. CheckShots then loads them as Pictures, and an
// Expect function finds the drawing area and probes pixels in it. The X11 and wine tests share the
// transcripts, drawings and expectations, so a change to one of these affects both.
const fs::path kConsole = AMBREL_CONSOLE;
const fs::path kExamples = AMBREL_EXAMPLES;

bool EndedWell(const Session& s) {
    // WEXITSTATUS has a meaning only after a normal exit, so a process ended by a signal is ruled
    // out first.
    return WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0;
}

// A screenshot as RGB pixels.
struct Picture {
    int width = 0;
    int height = 0;
    // Three bytes per pixel, row after row from the top, without padding.
    std::vector<unsigned char> rgb;

    // Asks identify for the size and then has convert write the raw pixels to a pipe. It returns
    // false when a tool gives no usable size or too few bytes.
    bool Load(const fs::path& png) {
        FILE* p = popen(("identify -format '%w %h' " + Quoted(png)).c_str(), "r");
        // Both sizes are cleared unless both numbers were read, so half an answer cannot get past
        // the check below.
        if (!p || std::fscanf(p, "%d %d", &width, &height) != 2) width = height = 0;
        if (p) pclose(p);
        if (width <= 0 || height <= 0) return false;
        // The cast makes the product a size_t before it can overflow an int. An 800 x 600 screen
        // takes 1,440,000 bytes.
        rgb.assign(size_t(width) * height * 3, 0);
        p = popen(("convert " + Quoted(png) + " -depth 8 rgb:-").c_str(), "r");
        size_t got = p ? std::fread(rgb.data(), 1, rgb.size(), p) : 0;
        if (p) pclose(p);
        // A short read means the picture is incomplete; the rest of the buffer would still hold
        // the zeros from assign and look like black ink.
        return got == rgb.size();
    }
    // There is no range check: x and y must lie inside the picture. With a width of 800, pixel (2,
    // 1) starts at byte (800 + 2) * 3 = 2406.
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool Is(int x, int y, int r, int g, int b) const {
        const unsigned char* c = At(x, y);
        return c[0] == r && c[1] == g && c[2] == b;
    }
    bool White(int x, int y) const { return Is(x, y, 255, 255, 255); }
    // Looks at the pixel and its eight neighbours, for slanted lines whose exact pixels depend on
    // how they are rasterised. The point must be at least one pixel away from the picture's edge.
    bool NearColour(int x, int y, int r, int g, int b) const {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (Is(x + dx, y + dy, r, g, b)) return true;
        return false;
    }
    // Counts whatever is not pure white, so pale or coloured pixels count as much as black ones.
    // The rectangle must lie wholly inside the picture.
    long CountNotWhite(int x0, int y0, int w, int h) const {
        long n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                n += !White(x, y);
        return n;
    }
};

// Where the drawing area lies in a screenshot of the screen: the 500 x 500
// white square whose top left corner is the first white pixel of the window.
struct Area {
    // A left of -1 means that no area was found; the callers test it before they turn positions
    // into pixels.
    int left = -1;
    int top = -1;
    // The pixel of turtle position (x, y): the origin at the centre, y up.
    int X(double x) const { return left + 250 + int(x < 0 ? x - 0.5 : x + 0.5); }
    // Adding or taking half before the cast rounds to the nearest pixel, with halves going away
    // from zero. Screen rows grow downwards, hence the minus: Y(100) is top + 150, and Y(-66.7) is
    // top + 250 + 67.
    int Y(double y) const { return top + 250 - int(y < 0 ? y - 0.5 : y + 0.5); }
};

// Scans row by row for a white pixel whose left and upper neighbours are not white and whose
// partners 499 pixels away are white too. The inside is not examined, so ink there does no harm,
// but a drawing must leave the four corner pixels white or the area is not found.
Area FindArea(const Picture& p) {
    for (int y = 0; y + 500 <= p.height; y++)
        for (int x = 0; x + 500 <= p.width; x++)
            if (p.White(x, y) && p.White(x + 499, y) && p.White(x, y + 499) &&
                p.White(x + 499, y + 499) && (x == 0 || !p.White(x - 1, y)) &&
                (y == 0 || !p.White(x, y - 1)))
                return Area{x, y};
    return Area{};
}

// --- Transcripts --------------------------------------------------------

struct Transcript {
    // Names the row in failure messages through SCOPED_TRACE.
    const char* what;
    std::vector<std::string> lines;
    // What the console should print for all the lines together. The runs do not pass --echo, so
    // the input lines are not part of it.
    const char* output;
};

// The wine test joins these rows into one session in this order, so a row must also hold after the
// definitions and variables of the rows above it. For example, x keeps the value 5 and fact stays
// defined after their rows. In the loops, type prints without ending the line and the closing
// print ends it, so [i 1 10 3] gives 1, 4, 7 and 10 as "14710".
const std::vector<Transcript> kTranscripts = {
    {"infix and precedence",
     {"print 2 + 3 * 4", "print (2 + 3) * 4", "print 2+3*4", "print 10 - 3 - 2", "print 20 / 2 / 5",
      "print 1 + 2 = 3", "print 3 < 2", "print -3 + 1", "print 3 - -1", "print 2 * -3",
      "make \"n 7", "print :n*:n - 1", "print sum 1 2 * 3"},
     "14\n20\n14\n5\n2\ntrue\nfalse\n-2\n4\n-6\n48\n7\n"},
    {"print, show and type",
     {"print [a b [c d]]", "show [a b [c d]]", "print \"hello", "show \"hello", "pr 7 / 2",
      "type \"ab type [c d] print \"|!|", "print []", "show []", "(print \"a [b c] 1+2)",
      "(show [a] \"b)"},
     "a b [c d]\n[a b [c d]]\nhello\nhello\n3.5\nabc d!\n\n[]\na b c 3\n[a] b\n"},
    {"the zero snap",
     {"print 0.3 - 0.1 - 0.2", "print 0.1 + 0.2 - 0.3", "print (sum 0.1 0.2 -0.3)"},
     "0\n0\n0\n"},
    {"definitions with infix and tail recursion 100,000 deep",
     {"to countdown :n", "if :n = 0 [print \"done stop]", "countdown :n-1", "end",
      "countdown 100000", "to fact :n", "if :n < 2 [output 1]", "output :n * fact :n - 1", "end",
      "print fact 10", "to fact :n", "op 1", "end", "print fact 10"},
     "countdown defined\ndone\nfact defined\n3628800\nfact defined\n1\n"},
    {"repeat, repcount and forever",
     {"repeat 3 [type repcount] print \"", "repeat 2 [repeat 3 [type repcount] type \"/] print \"",
      "print repcount", "to twice", "forever [if repcount > 2 [stop] type repcount]", "end",
      "twice print \"", "to early", "repeat 10 [if repcount = 3 [output repcount]]", "end",
      "print early", "repeat 0 [print \"never]"},
     "123\n123/123/\n-1\ntwice defined\n12\nearly defined\n3\n"},
    {"for, while, until and foreach",
     {"for [i 1 10 3] [type :i] print \"", "for [i 3 1] [type :i] print \"",
      "for [i 0 1 0.25] [type :i type \"| |] print \"", "make \"i 0",
      "while [:i < 3] [make \"i :i + 1 type :i] print \"",
      "until [:i = 0] [make \"i :i - 1 type :i] print \"", "foreach [a b c] [type ?] print \"",
      "foreach [1 2] \"print"},
     "14710\n321\n0 0.25 0.5 0.75 1 \n123\n210\nabc\n1\n2\n"},
    {"map, filter, reduce, apply and invoke, with names and templates",
     {"print map [? * ?] [1 2 3]", "to double :x", "output :x * 2", "end",
      "print map \"double [1 2 3]", "print filter [? > 1] [1 2 3]",
      "print filter \"numberp [a 1 b 2]", "print reduce \"sum [1 2 3 4]",
      "print reduce [?1 * ?2] [1 2 3 4]", "print apply \"sum [3 4]", "print apply [?1 - ?2] [10 4]",
      "print invoke \"first [a b]", "print invoke [? + 1] 41", "apply \"print [hello]"},
     "1 4 9\ndouble defined\n2 4 6\n2 3\n1 2\n10\n24\n7\n6\na\n42\nhello\n"},
    {"names, local and localmake",
     {"make \"x 5", "print thing \"x", "to scoped", "local \"x", "make \"x 1", "localmake \"y 2",
      "print :x + :y", "end", "scoped", "print :x", "print thing \"y"},
     "5\nscoped defined\n3\n5\ny has no value\n"},
    {"words and lists",
     {"print first [a b c]",      "print butfirst [a b c]",    "print bf \"hello",
      "print last \"hello",       "print butlast [a b c]",     "print item 2 [a b c]",
      "print count [a b c]",      "print count \"hello",       "print fput 1 [2 3]",
      "print lput 3 [1 2]",       "print sentence [a b] \"c",  "print se \"a [b]",
      "show list [a] \"b",        "print word \"ab \"cd",      "print emptyp []",
      "print empty? \"x",         "print memberp \"b [a b c]", "print member? 2 [1 3]",
      "print equalp [a b] [a b]", "print numberp 3",           "print wordp [a]",
      "print listp [a]",          "print uppercase \"Logo",    "print lowercase \"LoGo"},
     "a\nb c\nello\no\na b\nb\n3\n5\n1 2 3\n1 2 3\na b c\na b\n[[a] b]\nabcd\ntrue\nfalse\n"
     "true\nfalse\ntrue\ntrue\nfalse\ntrue\nLOGO\nlogo\n"},
    {"arithmetic",
     {"print sum 2 3", "print difference 2 3", "print product 2 3", "print quotient 7 2",
      "print remainder -7 2", "print modulo -7 3", "print int 3.7", "print int -3.7",
      "print round 2.5", "print abs -4", "print sqrt 16", "print power 2 10", "print sin 30",
      "print cos 60", "print arctan 1", "print (random 1)", "print memberp pick [a b c] [a b c]",
      "print (sum 1 2 3 4)"},
     "5\n-1\n6\n3.5\n-1\n2\n3\n-3\n3\n4\n4\n1024\n0.5\n0.5\n45\n0\ntrue\n10\n"},
    {"catch and throw",
     {"catch \"x [print 1 throw \"x print 2] print 3", "catch \"error [frobnicate] print \"caught",
      "catch \"outer [catch \"inner [throw \"outer] print \"no] print \"out", "throw \"lost",
      "catch \"x [frobnicate]"},
     "1\n3\ncaught\nout\nCan't find catch tag for lost\nI don't know how to frobnicate\n"},
    {"the learner's error messages",
     {"frobnicate", "print sum [] 3", "print sqrt -1", "print first []", "print :nothing",
      "to broken", "print sum \"a 1", "end", "broken", "print 2 +", "2 + 3", "fd \"far",
      "setpencolor \"pink", "print 1 / 0", "to print :x", "end", "print 5"},
     "I don't know how to frobnicate\nsum doesn't like [] as input\n"
     "sqrt doesn't like -1 as input\nfirst doesn't like [] as input\nnothing has no value\n"
     "broken defined\nsum doesn't like a as input in broken\nnot enough inputs to +\n"
     "You don't say what to do with 5\nforward doesn't like far as input\n"
     "setpencolor doesn't like pink as input\nCannot divide by zero\n"
     "print is a primitive\n5\n"},
    {"the turtle's state, without drawing",
     {"print pos", "print heading", "print towards [100 100]", "print towards [0 -10]"},
     "0 0\n0\n45\n180\n"},
};

// The environment text goes in front of the command as shell assignments, so it holds for this one
// run.
Session RunLearner(const std::vector<std::string>& lines, const std::string& environment = "") {
    fs::path script = WriteLines("ambrel-learner", lines);
    // 2>&1 puts error output into the compared text as well, so an unexpected message there fails
    // the test. The outer timeout ends a console that hangs as a whole.
    Session s = RunCommand(environment + " timeout 120 " + Quoted(kConsole) +
                               " --learner --timeout 60 " + Quoted(script) + " 2>&1",
                           [](const std::string&) {});
    fs::remove(script);
    return s;
}

TEST(Learner, TranscriptsShowTheLanguageALearnerExpects) {
    for (const Transcript& t : kTranscripts) {
        SCOPED_TRACE(t.what);
        // Here each row gets a session of its own, so nothing defined in one row reaches the next.
        Session s = RunLearner(t.lines, "DISPLAY=");
        EXPECT_EQ(s.output, t.output);
        EXPECT_TRUE(EndedWell(s)) << s.output;
    }
}

TEST(Learner, HelpListsTheWorkspaceWords) {
    Session s = RunLearner({"\\help"});
    // Two entries are searched for instead of comparing the whole text, so the help can gain words
    // without a change here.
    EXPECT_NE(s.output.find("forward fd"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("repcount"), std::string::npos) << s.output;
}

TEST(Learner, LoadDefinesProceduresInTheWorkspace) {
    fs::path file = WriteLines("ambrel-learner-load", {"to triple :x", "output :x*3", "end",
                                                       "to nine", "output triple 3", "end"});
    Session s = RunLearner({"\\load " + file.string(), "print nine"});
    fs::remove(file);
    // Loading prints a single line, without the "defined" line that each definition gives when
    // typed. The 9 is triple 3, so one loaded procedure has also found the other.
    EXPECT_EQ(s.output, "loaded " + file.string() + "\n9\n");
}

// --- The turtle's window ------------------------------------------------

const char* MissingForScreens() {
    // Returns the first program that is not installed, for the skip message, or null when all are
    // there.
    for (const char* program : {"Xvfb", "import", "convert", "identify", "xdotool"})
        if (!HaveProgram(program)) return program;
    return nullptr;
}

// Removes a screenshot once it is checked; with AMBREL_KEEP_SHOTS naming a
// folder, a copy stays there for a person to look at.
void DoneWith(const fs::path& shot) {
    if (const char* keep = std::getenv("AMBREL_KEEP_SHOTS")) {
        // With an error code, copy_file reports a failure instead of throwing, so an unusable
        // folder does not fail the test.
        std::error_code ignored;
        fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing,
                      ignored);
    }
    fs::remove(shot);
}

// The drawing of the first session: a square of side 100 from the origin, a
// red line 5 pixels wide after rt 90 that starts where a pen-up move ended,
// and a pen-up move after it.
const std::vector<std::string> kSquareAndRedLine = {"repeat 4 [fd 100 rt 90]",
                                                    "pu setxy -150 -100 pd",
                                                    "setpencolor [255 0 0] setpensize 5",
                                                    "rt 90 fd 100",
                                                    "pu fd 50 pd",
                                                    "ht",
                                                    "print pos"};

// Expects the turtle to be hidden: its shape would add to the ink count and could cover points
// that must be white.
void ExpectSquareAndRedLine(const Picture& p) {
    Area a = FindArea(p);
    // Ends this function when there is no area, since the probes below would otherwise work from
    // the corner (-1, -1).
    ASSERT_GE(a.left, 0) << "no drawing area on the screenshot";
    // Running from 5 to 95 keeps the probes off the corners, where two sides meet.
    for (int i = 5; i <= 95; i += 5) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(p.Is(a.X(0), a.Y(i), 0, 0, 0));     // left side
        EXPECT_TRUE(p.Is(a.X(i), a.Y(100), 0, 0, 0));   // top
        EXPECT_TRUE(p.Is(a.X(100), a.Y(i), 0, 0, 0));   // right side
        EXPECT_TRUE(p.Is(a.X(i), a.Y(0), 0, 0, 0));     // bottom
        EXPECT_TRUE(p.White(a.X(50), a.Y(i)));          // inside
        // Follows the slope of 100 / 150 in whole pixels: i = 30 probes (-30, -20).
        EXPECT_TRUE(p.White(a.X(-i), a.Y(-i * 2 / 3))); // the pen-up move to (-150, -100)
        // A pen 5 pixels wide covers the middle row and two rows on either side of it.
        for (int w = -2; w <= 2; w++)
            EXPECT_TRUE(p.Is(a.X(-150 + i), a.Y(-100) + w, 255, 0, 0));
        // Rows 3 and 4 from the middle are left unchecked; by row 5 the line must have ended.
        EXPECT_TRUE(p.White(a.X(-150 + i), a.Y(-100) - 5));
        EXPECT_TRUE(p.White(a.X(-150 + i), a.Y(-100) + 5));
    }
    // The red line runs from x = -150 to -50 and the pen-up move on to 0. Starting at -45 leaves
    // room for the line's round end.
    for (int x = -45; x <= 45; x += 5)
        EXPECT_TRUE(p.White(a.X(x), a.Y(-100))); // the last pen-up move
    // Nothing else: the square's 400 pixels and the line's 500, with their
    // corners and round ends.
    long drawn = p.CountNotWhite(a.left, a.top, 500, 500);
    // The limits leave 50 pixels below the nominal 900 and 100 above it, for the shared corners
    // and the line's ends.
    EXPECT_GT(drawn, 850);
    EXPECT_LT(drawn, 1000);
}

// The second: a line that clearscreen wipes away, then pen-up moves to
// (-100, 80) and home, which draws back to the origin.
const std::vector<std::string> kClearscreenAndHome = {"fd 120", "cs", "pu setxy -100 0 sety 80 pd",
                                                      "home",   "ht", "print heading"};

void ExpectClearscreenAndHome(const Picture& p) {
    Area a = FindArea(p);
    ASSERT_GE(a.left, 0) << "no drawing area on the screenshot";
    for (int i = 10; i <= 90; i += 10) {
        SCOPED_TRACE(i);
        // Probes heights 30 to 110 of the wiped line. Lower points are left out because the line
        // drawn by home ends at the origin.
        EXPECT_TRUE(p.White(a.X(0), a.Y(i + 20)));                            // wiped
        EXPECT_TRUE(p.White(a.X(-i), a.Y(0)));                                // pen up
        // Stays between heights 7 and 63, below the start of the home line at 80.
        EXPECT_TRUE(p.White(a.X(-100), a.Y(i * 7 / 10)));                     // pen up
        // The line from (-100, 80) drops 0.8 for each step to the right, so i = 50 probes (-50,
        // 40). A slanted line may fall a pixel to either side, hence NearColour.
        EXPECT_TRUE(p.NearColour(a.X(-100 + i), a.Y(80 - i * 0.8), 0, 0, 0)); // home
    }
    long drawn = p.CountNotWhite(a.left, a.top, 500, 500);
    // The line spans 100 columns and 80 rows, so one pixel per column already gives about 100. The
    // upper limit leaves room for thicker steps.
    EXPECT_GT(drawn, 90);
    EXPECT_LT(drawn, 260);
}

// True when the drawing area of the second screenshot holds as much ink as
// that of the first.
bool SameInk(const fs::path& first, const fs::path& second) {
    Picture a, b;
    // An unreadable screenshot counts as a difference, so the caller tries again.
    if (!a.Load(first) || !b.Load(second)) return false;
    // The area is looked up in each picture separately, so the window may come back at another
    // place on the screen.
    Area x = FindArea(a), y = FindArea(b);
    if (x.left < 0 || y.left < 0) return false;
    // Equal counts do not prove that the ink is in the same places; the Expect functions probe the
    // positions afterwards.
    return a.CountNotWhite(x.left, x.top, 500, 500) == b.CountNotWhite(y.left, y.top, 500, 500);
}

// Runs a drawing in a session that then waits, photographs the screen,
// covers the window (unmaps it) and uncovers it, and photographs again.
struct Shots {
    // Both paths are set before the run, but the files exist only if the marker line arrived and
    // the screenshots worked.
    fs::path first, second;
    Session session;
};

// run takes the lines and a callback for lines of output; each fixture supplies its own. hold is
// the instruction that keeps the session, and with it the window, alive while the screenshots are
// taken, so it has to last long enough for them.
Shots PhotographDrawing(
    const VirtualDisplay& display, const std::vector<std::string>& drawing, const std::string& tag,
    const std::function<Session(const std::vector<std::string>&,
                                const std::function<void(const std::string&)>&)>& run,
    const std::string& hold = "wait 600") {
    Shots shots;
    // The tag and the process id keep the screenshots of different drawings and test processes
    // apart.
    std::string stem = "ambrel-learner-" + tag + "-" + std::to_string(getpid());
    shots.first = fs::temp_directory_path() / (stem + "-drawn.png");
    shots.second = fs::temp_directory_path() / (stem + "-uncovered.png");
    std::vector<std::string> lines = drawing;
    // This output is the signal for the callback below. It comes after the whole drawing, so the
    // first screenshot is not taken halfway through.
    lines.push_back("print \"drawn");
    lines.push_back(hold);
    lines.push_back("print \"after");
    shots.session = run(lines, [&](const std::string& line) {
        // Reacts to a line that begins with "drawn", whatever follows it, and does nothing once
        // the first screenshot exists.
        if (line.rfind("drawn", 0) != 0 || fs::exists(shots.first)) return;
        // The word can arrive before the window has finished painting, so the screen gets half a
        // second to settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        display.Run("import -window root " + Quoted(shots.first));
        // The shell expands this anew in each command that contains it. The anchors demand the
        // exact title, and head keeps one window if several match.
        std::string id = "$(xdotool search --name '^Turtle$' | head -1)";
        // An X server need not keep the contents of an unmapped window, so the drawing returns
        // only if the program paints it again.
        display.Run("xdotool windowunmap --sync " + id + " >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        display.Run("xdotool windowmap --sync " + id + " >/dev/null 2>&1");
        // A busy server may repaint later: photograph again until the
        // drawing is back (or a few seconds have gone by).
        for (int tries = 0; tries < 10; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            // Each try overwrites the same file. If the ink never matches, the last picture stays
            // and CheckShots reports what is wrong with it.
            display.Run("import -window root " + Quoted(shots.second));
            if (SameInk(shots.first, shots.second)) break;
        }
    });
    return shots;
}

// A failed ASSERT inside expect leaves only that call, so the second picture is examined even if
// the first one has no drawing area.
void CheckShots(const Shots& shots, const std::function<void(const Picture&)>& expect) {
    // A missing file usually means that the marker never came, so the session's output is shown to
    // tell why.
    ASSERT_TRUE(fs::exists(shots.first)) << shots.session.output;
    ASSERT_TRUE(fs::exists(shots.second)) << shots.session.output;
    Picture drawn, uncovered;
    ASSERT_TRUE(drawn.Load(shots.first));
    ASSERT_TRUE(uncovered.Load(shots.second));
    {
        SCOPED_TRACE("as drawn");
        expect(drawn);
    }
    {
        SCOPED_TRACE("covered and uncovered");
        expect(uncovered);
    }
    // Reached only when both pictures could be loaded; after a failed ASSERT above, the files stay
    // in the temporary folder.
    DoneWith(shots.first);
    DoneWith(shots.second);
}

class X11Turtle : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests can count on a
        // started display.
        if (const char* missing = MissingForScreens())
            GTEST_SKIP() << missing << " is not installed";
        ASSERT_TRUE(display_.Start());
    }
    // onLine is called while the console is still running, which lets a test act on the window in
    // the middle of a session. Unlike RunLearner, this leaves error output out of the compared
    // text.
    Session Run(const std::vector<std::string>& lines,
                const std::function<void(const std::string&)>& onLine) {
        fs::path script = WriteLines("ambrel-learner-x11", lines);
        Session s = RunCommand("DISPLAY=" + display_.Name() + " timeout 120 " + Quoted(kConsole) +
                                   " --learner --timeout 60 " + Quoted(script),
                               onLine);
        fs::remove(script);
        return s;
    }
    // The screen is larger than the 500 x 500 area, so the whole area can be visible. GoogleTest
    // builds a new fixture for each test, so windows do not carry over from one test to the next.
    VirtualDisplay display_{130, "800x600x24"};
};

TEST_F(X11Turtle, SquareRedLineAndPenUpMovesAreWhereTheGeometryPutsThem) {
    Shots shots = PhotographDrawing(display_, kSquareAndRedLine, "x11-square",
                                    [&](auto& lines, auto& onLine) { return Run(lines, onLine); });
    // The position checks the moves by number: the red line starts at x = -150, and 100 with the
    // pen down and 50 with it up lead to 0.
    EXPECT_EQ(shots.session.output, "0 -100\ndrawn\nafter\n");
    EXPECT_TRUE(EndedWell(shots.session));
    CheckShots(shots, ExpectSquareAndRedLine);
}

TEST_F(X11Turtle, ClearscreenWipesAndHomeDrawsBackToTheOrigin) {
    Shots shots = PhotographDrawing(display_, kClearscreenAndHome, "x11-home",
                                    [&](auto& lines, auto& onLine) { return Run(lines, onLine); });
    EXPECT_EQ(shots.session.output, "0\ndrawn\nafter\n");
    EXPECT_TRUE(EndedWell(shots.session));
    CheckShots(shots, ExpectClearscreenAndHome);
}

// A window destroyed from outside goes; the kernel goes on, and the next drawing
// word opens a fresh one.
TEST_F(X11Turtle, ClosingTheWindowDoesNotEndTheKernel) {
    // The wait gives the callback time to close the window before the next drawing word.
    Session s = Run({"fd 10", "print \"open", "wait 120", "print \"closed?", "fd 10", "print ycor"},
                    [&](const std::string& line) {
                        if (line.rfind("open", 0) == 0)
                            display_.Run("xdotool search --name '^Turtle$' windowclose "
                                         ">/dev/null 2>&1");
                    });
    // Two moves of 10 add up to 20, so the turtle's position has outlived the window.
    EXPECT_EQ(s.output, "open\nclosed?\n20\n");
    EXPECT_TRUE(EndedWell(s)) << s.output;
}

// The three examples, loaded with \\load and run as their comments say: each
// draws inside the area, and a good part of it.
struct Example {
    const char* file;
    const char* run;
    // Both limits are exclusive.
    long least, most; // pixels drawn
};

TEST_F(X11Turtle, TheExamplesDrawTheirFigures) {
    // The area has 250,000 pixels, so 5000 to 40000 means 2 to 16 percent of it. The limits catch
    // an empty or flooded area, not a figure of the wrong shape.
    const Example examples[] = {
        {"spiral.lgo", "spiral 2 91", 5000, 40000},
        {"tree.lgo", "pu bk 200 pd tree 120 8", 5000, 40000},
        {"snowflake.lgo", "pu setxy -170 100 pd rt 90 snowflake 340 4", 2500, 8000}};
    for (const Example& e : examples) {
        SCOPED_TRACE(e.file);
        // The example's name is part of the file name, so one round cannot pass on the picture of
        // another.
        fs::path shot = fs::temp_directory_path() / ("ambrel-learner-" + std::string(e.file) + "-" +
                                                     std::to_string(getpid()) + ".png");
        // The turtle is hidden before the marker is printed, so its shape is not in the count.
        Session s = Run({"\\load " + (kExamples / "learner" / e.file).string(), e.run, "ht",
                         "print \"drawn", "wait 300"},
                        [&](const std::string& line) {
                            if (line.rfind("drawn", 0) != 0) return;
                            std::this_thread::sleep_for(std::chrono::milliseconds(500));
                            display_.Run("import -window root " + Quoted(shot));
                        });
        EXPECT_TRUE(EndedWell(s)) << s.output;
        Picture p;
        // An ASSERT ends the whole test, so the examples after a missing picture are not run.
        ASSERT_TRUE(p.Load(shot)) << s.output;
        Area a = FindArea(p);
        ASSERT_GE(a.left, 0);
        long drawn = p.CountNotWhite(a.left, a.top, 500, 500);
        EXPECT_GT(drawn, e.least);
        EXPECT_LT(drawn, e.most);
        DoneWith(shot);
    }
}

// --- The windows-x64 kernel under wine ------------------------------------

const std::string kWineEnvironment = "WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=";

// The windows-x64 kernel under wine, in a wine prefix of the test's own
// (kept in the build folder, so only the first run pays for making it).
class WineLearner : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* kernel = std::getenv("AMBREL_WINE_KERNEL");
        if (!kernel) GTEST_SKIP() << "AMBREL_WINE_KERNEL does not name the windows-x64 kernel";
        if (!HaveProgram("wine")) GTEST_SKIP() << "wine is not installed";
        kernel_ = kernel;
        // Each test has a prefix named after itself, so two tests never work in the same one.
        prefix_ = fs::absolute(AMBREL_WINE_PREFIXES) /
                  ("Learner" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(prefix_.parent_path());
        // system.reg is part of a prefix that wine has set up, so its presence means the setup can
        // be skipped. After wineboot, wineserver -w waits for the server to end, by which time the
        // registry is on disk.
        if (!fs::exists(prefix_ / "system.reg"))
            std::system(("export WINEPREFIX=" + Quoted(prefix_) + " " + kWineEnvironment +
                         " DISPLAY=; timeout 300 wineboot -i >/dev/null 2>&1;"
                         " timeout 120 wineserver -w")
                            .c_str());
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there may be no prefix yet. The -k ends
        // wine processes that a test left running.
        if (!prefix_.empty())
            std::system(("WINEPREFIX=" + Quoted(prefix_) + " wineserver -k 2>/dev/null").c_str());
    }

    // The console waits in learner mode for the kernel that wine starts.
    Session Run(const std::vector<std::string>& lines, const std::string& display,
                const std::function<void(const std::string&)>& onLine) {
        fs::path script = WriteLines("ambrel-learner-wine", lines);
        // The port is chosen before either program starts, because the console has to listen on
        // the same number that the kernel is told to connect to.
        std::string port = std::to_string(testnet::FreePort());
        std::string env =
            "WINEPREFIX=" + Quoted(prefix_) + " " + kWineEnvironment + " DISPLAY=" + display;
        // The console runs in the background and the kernel in the foreground with its output
        // discarded, so the Session holds just what the console prints. The final wait makes the
        // console's exit status that of the whole command. Each outer limit of 150 seconds is
        // longer than the console's own 120, so the console can give up by itself first.
        std::string command = "cd " + Quoted(kernel_.parent_path()) + " || exit 1; export " + env +
                              "; (timeout 150 " + Quoted(kConsole) +
                              " --learner --timeout 120 --listen " + port + " " + Quoted(script) +
                              " 2>/dev/null) & console=$!;"
                              " timeout 150 wine " +
                              Quoted(kernel_) + " 127.0.0.1 " + port +
                              " </dev/null >/dev/null 2>&1; wait $console";
        Session s = RunCommand(command, onLine);
        fs::remove(script);
        return s;
    }

    fs::path kernel_;
    fs::path prefix_;
};

TEST_F(WineLearner, TranscriptsAreTheSameUnderWine) {
    // All the rows go through a single session here, so the kernel is started once and names carry
    // over from row to row.
    std::vector<std::string> lines;
    std::string expected;
    for (const Transcript& t : kTranscripts) {
        lines.insert(lines.end(), t.lines.begin(), t.lines.end());
        expected += t.output;
    }
    Session s = Run(lines, "", [](const std::string&) {});
    EXPECT_EQ(s.output, expected);
}

// The Windows console beside the kernel, in batch, starts the kernel itself.
TEST_F(WineLearner, TheWindowsConsoleHasTheLearnersMode) {
    fs::path console = kernel_.parent_path() / "ambrel-console.exe";
    if (!fs::exists(console)) GTEST_SKIP() << "no ambrel-console.exe beside the kernel";
    fs::path script = WriteLines("ambrel-learner-wincon", kTranscripts[0].lines);
    // Changing to the script's folder lets the Windows program be given a bare file name instead
    // of a Unix path.
    Session s =
        RunCommand("cd " + Quoted(script.parent_path()) + " && WINEPREFIX=" + Quoted(prefix_) +
                       " " + kWineEnvironment + " DISPLAY= timeout 150 wine " + Quoted(console) +
                       " --learner --timeout 120 " + script.filename().string(),
                   [](const std::string&) {});
    fs::remove(script);
    EXPECT_EQ(s.output, kTranscripts[0].output);
    EXPECT_TRUE(EndedWell(s)) << s.output;
}

TEST_F(WineLearner, TheDrawingsAreTheSameInAGdiWindow) {
    if (const char* missing = MissingForScreens()) GTEST_SKIP() << missing << " is not installed";
    // One display serves all three drawings below; each session opens its own turtle window on it.
    VirtualDisplay display{130, "800x600x24"};
    ASSERT_TRUE(display.Start());
    // Adds the display's name to Run, which gives PhotographDrawing the two-argument function it
    // expects.
    auto run = [&](auto& lines, auto& onLine) { return Run(lines, display.Name(), onLine); };
    {
        SCOPED_TRACE("the square and the red line");
        Shots shots = PhotographDrawing(display, kSquareAndRedLine, "wine-square", run);
        EXPECT_EQ(shots.session.output, "0 -100\ndrawn\nafter\n");
        CheckShots(shots, ExpectSquareAndRedLine);
    }
    {
        // Six seconds of instructions with no turtle word: the window's own
        // Process serves its messages between them.
        SCOPED_TRACE("while a long program runs");
        // The loop replaces the usual wait, so the kernel is busy while the window is covered and
        // uncovered, and the drawing must come back all the same. "after" is printed once the
        // timer has passed its start by more than 60.
        Shots shots =
            PhotographDrawing(display, kSquareAndRedLine, "wine-busy", run,
                              "make \"t0 (.prim [timer]) until [(.prim [timer]) > :t0 + 60] []");
        EXPECT_EQ(shots.session.output, "0 -100\ndrawn\nafter\n");
        CheckShots(shots, ExpectSquareAndRedLine);
    }
    {
        SCOPED_TRACE("clearscreen and home");
        Shots shots = PhotographDrawing(display, kClearscreenAndHome, "wine-home", run);
        EXPECT_EQ(shots.session.output, "0\ndrawn\nafter\n");
        CheckShots(shots, ExpectClearscreenAndHome);
    }
}

} // namespace
