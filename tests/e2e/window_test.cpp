// Windows made from Logo, as a person sees them: the examples run under a
// virtual X server (the windows-x64 one under wine), a screenshot is taken
// once the figure is painted, and the red lines are looked for in its pixels.
// The windows-x64 kernel is named by AMBREL_WINE_KERNEL; without it, or
// without wine or Xvfb, the tests are skipped with the reason.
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
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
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

const fs::path kConsole = AMBREL_CONSOLE;
const fs::path kExamples = AMBREL_EXAMPLES;

// What the screenshot shows of the red figure: how many red pixels, and the
// size of the box around them.
struct Figure {
    long redPixels = 0;
    int width = 0;
    int height = 0;
};

Figure LookAt(const fs::path& png) {
    Figure figure;
    std::string q = Quoted(png);
    RunCommand("convert " + q +
                   " -fill black +opaque red -fill white -opaque red -format "
                   "'%[fx:mean*w*h]' info:",
               [&](const std::string& line) { figure.redPixels = std::atol(line.c_str()); });
    RunCommand("convert " + q + " -fill black +opaque red -trim -format '%w %h' info:",
               [&](const std::string& line) {
                   std::istringstream(line) >> figure.width >> figure.height;
               });
    return figure;
}

// The figure: 36 five-pointed stars of side 120 around one point, red lines
// three pixels wide, so a filled disc of red lines about 240 pixels across.
void ExpectTheFigure(const fs::path& png) {
    Figure figure = LookAt(png);
    EXPECT_GT(figure.redPixels, 5000);
    EXPECT_NEAR(figure.width, 243, 12);
    EXPECT_NEAR(figure.height, 243, 12);
}

// Removes a screenshot once it is checked; with AMBREL_KEEP_SHOTS naming a
// folder, a copy stays there for a person to look at.
void DoneWith(const fs::path& shot) {
    if (const char* keep = std::getenv("AMBREL_KEEP_SHOTS")) {
        std::error_code ignored;
        fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing,
                      ignored);
    }
    fs::remove(shot);
}

const char* Skipped() {
    for (const char* program : {"Xvfb", "import", "convert"})
        if (!HaveProgram(program)) return program;
    return nullptr;
}

TEST(Examples, X11TurtleFigureIsDrawnAndTheLoopEndsOnAKey) {
    if (const char* missing = Skipped()) GTEST_SKIP() << missing << " is not installed";
    if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    VirtualDisplay display{60, "640x480x24"};
    ASSERT_TRUE(display.Start());
    fs::path shot = fs::temp_directory_path() / ("ambrel-x11-" + std::to_string(getpid()) + ".png");
    fs::path script = WriteLines("ambrel-x11", {"evalstring readstring", "\\file turtle.lgo",
                                                "turtle 0", "x11.close", "sendl \"closed"});
    std::string window;
    std::string command = "cd " + Quoted(kExamples / "x11") + " && DISPLAY=" + display.Name() +
                          " timeout 60 " + Quoted(kConsole) + " --timeout 30 " + Quoted(script);
    Session session = RunCommand(command, [&](const std::string& line) {
        if (line.rfind("window ", 0) == 0) window = line.substr(7, line.find_first_of("\r\n") - 7);
        if (line.rfind("painted", 0) == 0 && !fs::exists(shot)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::system(
                ("DISPLAY=" + display.Name() + " import -window root " + Quoted(shot)).c_str());
            std::system(
                ("DISPLAY=" + display.Name() + " xdotool key --window " + window + " q 2>/dev/null")
                    .c_str());
        }
    });
    fs::remove(script);
    EXPECT_NE(session.output.find("closed"), std::string::npos) << session.output;
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << session.output;
    ASSERT_TRUE(fs::exists(shot)) << session.output;
    ExpectTheFigure(shot);
    DoneWith(shot);
}

const std::string kWineEnvironment = "WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=";

// The windows-x64 kernel under wine, in a wine prefix of the test's own
// (kept in the build folder, so only the first run pays for making it).
class Wine : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* kernel = std::getenv("AMBREL_WINE_KERNEL");
        if (!kernel) GTEST_SKIP() << "AMBREL_WINE_KERNEL does not name the windows-x64 kernel";
        if (!HaveProgram("wine")) GTEST_SKIP() << "wine is not installed";
        kernel_ = kernel;
        prefix_ = fs::absolute(AMBREL_WINE_PREFIXES) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Wine makes the prefix itself (an empty folder is taken for a made
        // one); without a display and without the Mono and Gecko installers.
        fs::create_directories(prefix_.parent_path());
        // wineboot returns while the prefix's own services still finish
        // setting it up; a window made before they end can stall, so the
        // test waits for them (wineserver -w).
        if (!fs::exists(prefix_ / "system.reg"))
            std::system(("export WINEPREFIX=" + Quoted(prefix_) + " " + kWineEnvironment +
                         " DISPLAY=; timeout 300 wineboot -i >/dev/null 2>&1;"
                         " timeout 120 wineserver -w")
                            .c_str());
    }
    void TearDown() override {
        if (!prefix_.empty())
            std::system(("WINEPREFIX=" + Quoted(prefix_) + " wineserver -k 2>/dev/null").c_str());
    }

    // The console waits for the kernel that wine starts, and serves it `lines`.
    Session RunKernel(const std::string& folder, const std::vector<std::string>& lines,
                      const std::string& display,
                      const std::function<void(const std::string&)>& onLine) {
        fs::path script = WriteLines("ambrel-wine", lines);
        std::string port = std::to_string(testnet::FreePort());
        std::string env = "WINEPREFIX=" + Quoted(prefix_) + " " + kWineEnvironment +
                          (display.empty() ? "" : " DISPLAY=" + display);
        std::string command = "cd " + Quoted(folder) + " || exit 1; export " + env +
                              "; (timeout 150 " + Quoted(kConsole) + " --timeout 120 --listen " +
                              port + " " + Quoted(script) + ") & console=$!; timeout 150 wine " +
                              Quoted(kernel_) + " 127.0.0.1 " + port +
                              " </dev/null >/dev/null 2>&1; wait $console";
        Session session = RunCommand(command, onLine);
        fs::remove(script);
        return session;
    }

    fs::path kernel_;
    fs::path prefix_;
};

// kernel32 and user32 through dllprim: a text input, a number input, a
// String buffer that user32 writes into, and a handle as a whole word.
TEST_F(Wine, Kernel32AndUser32FunctionsAreCalled) {
    Session session = RunKernel(
        fs::temp_directory_path().string(),
        {"dllprim \"lstrlen \"kernel32 \"lstrlenA 1", "sendl lstrlen \"hello",
         "dllprim \"muldiv \"kernel32.dll \"MulDiv 3", "sendl muldiv -7 6 2",
         "make \"s unicode \"abcdefgh", "dllprim \"wsprintf \"user32 \"wsprintfA 4",
         "sendl wsprintf :s \"|%s=%d| \"x -5", "sendl es stringaddr :s",
         "dllprim \"charupper \"user32 \"CharUpperA 257", "make \"r charupper :s",
         "sendl es stringaddr :s", "dllprim \"module \"kernel32 \"GetModuleHandleA 257",
         "sendl greater? module \"kernel32 0", "dllprim \"f \"kernel32 \"NoSuchFunction 0",
         "dllprim \"f \"nosuchlibrary \"f 0"},
        "", [](const std::string&) {});
    EXPECT_EQ(session.output, "5\n-21\n4\nx=-5\nX=-5\ntrue\n"
                              "dllprim does not like NoSuchFunction as input\n"
                              "dllprim does not like nosuchlibrary as input\n")
        << session.output;
}

// The system's shell link object: made with CoCreateInstance from GUIDs
// written by duid, a path set and read back through its method table as
// UTF-16 texts, and released.
TEST_F(Wine, ASystemComObjectIsCalledThroughItsMethodTable) {
    Session session = RunKernel(fs::temp_directory_path().string(),
                                {"dllprim \"cocreateinstance \"ole32 \"CoCreateInstance 5",
                                 "make \"clsid malloc 16",
                                 "duid :clsid \"{00021401-0000-0000-C000-000000000046}",
                                 "make \"iid malloc 16",
                                 "duid :iid \"{000214F9-0000-0000-C000-000000000046}",
                                 "sendl euid :iid",
                                 "make \"pp malloc 8",
                                 "sendl cocreateinstance :clsid 0 1 :iid :pp",
                                 "make \"link ep :pp",
                                 "oleprim \"release 2 0",
                                 "oleprim \"getdescription 6 2",
                                 "oleprim \"setdescription 7 1",
                                 "oleprim \"getpath 3 4",
                                 "oleprim \"setpath 20 1",
                                 "sendl setdescription :link \"|a Logo link|",
                                 "make \"buf malloc 520",
                                 "sendl getdescription :link :buf 260",
                                 "sendl esw :buf",
                                 "sendl setpath :link \"|C:/windows/notepad.exe|",
                                 "sendl getpath :link :buf 260 0 4",
                                 "sendl esw :buf",
                                 "sendl release :link"},
                                "", [](const std::string&) {});
    EXPECT_EQ(session.output, "{000214F9-0000-0000-C000-000000000046}\n0\n0\n0\na Logo "
                              "link\n0\n0\nC:\\windows\\notepad.exe\n0\n")
        << session.output;
}

// The Win32 example: a window class whose window procedure is wndproc1addr,
// a message with the unsigned and signed rules, the figure painted with GDI
// on WM_PAINT, and the message loop ending when the window closes itself.
// The example prints nothing of its own; the test's window procedure adds
// the application message and a line once the figure is painted.
TEST_F(Wine, Win32TurtleFigureIsPaintedInARealWindow) {
    if (const char* missing = Skipped()) GTEST_SKIP() << missing << " is not installed";
    VirtualDisplay display{60, "640x480x24"};
    ASSERT_TRUE(display.Start());
    fs::path shot = fs::temp_directory_path() / ("ambrel-w32-" + std::to_string(getpid()) + ".png");
    Session session = RunKernel(
        (kExamples / "win32").string(),
        {"evalstring readstring", "\\file turtle.lgo", "to wndproc1 :h :m :wp :lp",
         "if equal? :m 15 [figure :h sendl \"painted close.after :h output 0]",
         "if equal? :m 32768 [sendl (list \"app :m :wp :lp) output 5]",
         "if equal? :m 275 [! destroywindow :h output 0]",
         "if equal? :m 2 [! postquitmessage 0 output 0]", "output defwindowproc :h :m :wp :lp",
         "end", "make \"closeafter 4", "turtle.window",
         "sendl sendmessage :hwnd 32768 4294967295 -1", "turtle.loop", "sendl \"closed"},
        display.Name(), [&](const std::string& line) {
            if (line.rfind("painted", 0) == 0 && !fs::exists(shot)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::system(
                    ("DISPLAY=" + display.Name() + " import -window root " + Quoted(shot)).c_str());
            }
        });
    EXPECT_NE(session.output.find("app 32768 4294967295 -1\n5\n"), std::string::npos)
        << session.output;
    EXPECT_NE(session.output.find("closed"), std::string::npos) << session.output;
    ASSERT_TRUE(fs::exists(shot)) << session.output;
    ExpectTheFigure(shot);
    DoneWith(shot);
}

} // namespace
