// The real kernel driven by the real console program over a real socket.
// Each transcript in transcripts/ is what `ambrel-console --echo` prints for
// its lines: the lines after "> " are sent, everything else is expected
// output. With AMBREL_E2E_WINE_KERNEL naming the windows-x64 kernel, the
// transcripts run against that kernel under wine; AMBREL_E2E_KERNEL_COMMAND
// runs them against a kernel started by that command (the 32-bit kernel under
// qemu-i386); with AMBREL_E2E_WINE_CONSOLE naming a packaged
// ambrel-console.exe, that console and the kernel beside it run them together
// under wine.
#include "kernel/start/start.h"
#include "kernel/values/values.h"
#include "tests/loopback.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kConsole = AMBREL_CONSOLE;
const fs::path kKernel = AMBREL_KERNEL;
const fs::path kTranscripts = AMBREL_TRANSCRIPTS;

// The words the boot line, the default kv.ini and the transcripts use. Until
// the kernel registers all of them it cannot reach its console.
std::string MissingVocabulary() {
    start::SetupKernel();
    std::string missing;
    for (const char* name :
         {"word",   "bootprefix", "file?", "filetostring", "run",         "ifelse", ".tcpinit",
          ".debug", "make",       "parse", "es",           "getmainargs", "count",  "less?",
          "last",   "butlast",    ".quit", "sum",          "evalstring",  "sendl"}) {
        values::Cell word{0, 0, 0}, binding{0, 0, 0};
        values::MakeText(values::Word, name, &word);
        values::LookupBinding(&word, &binding, values::kKeySys);
        if (binding.type == values::Nothing) missing += std::string(" ") + name;
        values::ClearCell(&binding);
    }
    return missing;
}

#define SKIP_WITHOUT_VOCABULARY()                                                                  \
    if (std::string missing = MissingVocabulary(); !missing.empty())                               \
    GTEST_SKIP() << "the kernel does not register yet:" << missing

struct ConsoleRun {
    std::string output;
    int status = -1;
};

// The command that starts a kernel built for another target instead of the
// native one: AMBREL_E2E_KERNEL_COMMAND as given (for example the 32-bit
// kernel under qemu-i386), or the windows-x64 kernel named by
// AMBREL_E2E_WINE_KERNEL under wine. Empty for the native kernel.
std::string ForeignKernel() {
    if (const char* command = std::getenv("AMBREL_E2E_KERNEL_COMMAND")) return command;
    if (const char* wine = std::getenv("AMBREL_E2E_WINE_KERNEL"))
        return std::string("WINEDEBUG=-all wine '") + wine + "'";
    return "";
}

// The Windows console program of an unpacked package, to run under wine with
// the kernel beside it, when the variable names it.
const char* WineConsole() {
    return std::getenv("AMBREL_E2E_WINE_CONSOLE");
}

// The shell command that runs the console on `input`: it starts the native
// kernel itself, or waits for a kernel of another target started by ForeignKernel.
std::string ConsoleCommand(const fs::path& input) {
    std::string console = "'" + kConsole.string() + "' --echo ";
    std::string in = " '" + input.string() + "'";
    if (WineConsole())
        return std::string("WINEDEBUG=-all wine '") + WineConsole() + "' --echo --timeout 60" + in;
    std::string kernel = ForeignKernel();
    if (kernel.empty()) return console + "--timeout 10" + in;
    std::string port = std::to_string(testnet::FreePort());
    return "(" + console + "--timeout 60 --listen " + port + in + ") & console=$!; " + kernel +
           " 127.0.0.1 " + port + " </dev/null >/dev/null 2>&1; wait $console";
}

// Runs the console in the transcripts folder on the given input lines.
ConsoleRun RunConsole(const std::vector<std::string>& lines) {
    fs::path input = fs::temp_directory_path() / ("ambrel-e2e-" + std::to_string(getpid()));
    {
        std::ofstream out(input);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    std::string command = "cd '" + kTranscripts.string() + "' && " + ConsoleCommand(input);
    ConsoleRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    run.status = pclose(pipe);
    fs::remove(input);
    return run;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, ConsoleOutputMatches) {
    SKIP_WITHOUT_VOCABULARY();
    std::ifstream in(kTranscripts / GetParam());
    std::string expected, line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        expected += line + "\n";
        if (line.starts_with("> ")) lines.push_back(line.substr(2));
    }
    ConsoleRun run = RunConsole(lines);
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

std::vector<std::string> TranscriptNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kTranscripts))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(E2E, Transcript, ::testing::ValuesIn(TranscriptNames()),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

// A Russian session with the kernel in a UTF-8 locale: the transcript
// russian.utf8 is run with LC_ALL=C.UTF-8, which the kernel inherits from the
// console and which turns its UTF-8 mode on.
TEST(E2E, RussianSessionInAUtf8Locale) {
    SKIP_WITHOUT_VOCABULARY();
    if (std::getenv("AMBREL_E2E_WINE_KERNEL") || WineConsole())
        GTEST_SKIP() << "the UTF-8 mode follows the Windows code page there";
    std::ifstream in(kTranscripts / "russian.utf8");
    std::string expected, line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        expected += line + "\n";
        if (line.starts_with("> ")) lines.push_back(line.substr(2));
    }
    std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    bool hadLocale = std::getenv("LC_ALL") != nullptr;
    setenv("LC_ALL", "C.UTF-8", 1);
    ConsoleRun run = RunConsole(lines);
    if (hadLocale)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

// Reads from fd until `needle` has arrived or five seconds have passed.
std::string ReadUntil(int fd, const std::string& needle) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, size_t(n));
    }
    return seen;
}

// The session's definitions written with \save read back with \load in a
// new session, comments and all.
TEST(E2E, SavedDefinitionsLoadInANewSession) {
    SKIP_WITHOUT_VOCABULARY();
    fs::path saved =
        fs::temp_directory_path() / ("ambrel-saved-" + std::to_string(getpid()) + ".lgo");
    std::string path = saved.string();
    ConsoleRun first = RunConsole({"to square :x", "; squares its input", "output product :x :x",
                                   "end", "\\load procedures.lgo", "\\save " + path});
    EXPECT_NE(first.output.find("saved 3 definitions to " + path), std::string::npos)
        << first.output;
    ConsoleRun second = RunConsole({"\\load " + path, "sendl square 7", "sendl twice 4"});
    EXPECT_EQ(second.output, "> \\load " + path + "\nloaded " + path +
                                 "\n> sendl square 7\n49\n> sendl twice 4\n8\n");
    std::ifstream in(saved, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("to square :x\r\n; squares its input\r\n")) << text;
    fs::remove(saved);
}

// Ctrl-C (SIGINT) to a batch console stops the running line as at the
// terminal and ends the batch with exit status 130: a loop, a line waiting
// for data that does not come, and a wait among other Processes (the last
// instruction of its line, so the stop is never raised as an error there).
TEST(E2E, InterruptedBatchStopsTheLineAndEndsWith130) {
    SKIP_WITHOUT_VOCABULARY();
    if (!ForeignKernel().empty() || WineConsole()) GTEST_SKIP() << "the native console's signal";
    struct Case {
        std::string before, shown, line;
    };
    const Case cases[] = {
        {"sendl \"before", "before\n", "loop [make \"x 1]"},
        {"sendl \"before", "before\n", "sendl readstring"},
        {"launch [loop [wait 10]]", "", "wait 600"},
    };
    for (const auto& [before, beforeShown, line] : cases) {
        fs::path input = fs::temp_directory_path() / ("ambrel-int-" + std::to_string(getpid()));
        std::ofstream(input) << before << "\n" << line << "\nsendl \"after\n";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t console = fork();
        if (console == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl(kConsole.c_str(), kConsole.c_str(), "--echo", input.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string shown = ReadUntil(out[0], "> " + line);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto sent = std::chrono::steady_clock::now();
        kill(console, SIGINT);
        shown += ReadUntil(out[0], "Stopped.");
        auto stopped = std::chrono::steady_clock::now();
        int status = 0;
        waitpid(console, &status, 0);
        char rest[256];
        for (ssize_t n; (n = read(out[0], rest, sizeof rest)) > 0;)
            shown.append(rest, size_t(n));
        close(out[0]);
        fs::remove(input);
        EXPECT_EQ(shown, "> " + before + "\n" + beforeShown + "> " + line + "\nStopped.\n");
        EXPECT_LT(stopped - sent, std::chrono::seconds(1)) << line;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << line << " " << status;
    }
}

// Typed at a terminal in a UTF-8 locale, a Russian line with a letter rubbed
// out and another typed in its place reaches the kernel whole.
TEST(E2E, RussianLineTypedAtATerminal) {
    SKIP_WITHOUT_VOCABULARY();
    if (!ForeignKernel().empty() || WineConsole())
        GTEST_SKIP() << "the native kernel's terminal session";
    fs::path home = fs::temp_directory_path() / ("ambrel-tty-" + std::to_string(getpid()));
    fs::create_directories(home);
    int terminal = -1;
    pid_t console = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(console, 0);
    if (console == 0) {
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(kConsole.c_str(), kConsole.c_str(), nullptr);
        _exit(127);
    }
    ReadUntil(terminal, "> ");
    // The editor takes the terminal over after its prompt: give it a moment,
    // so the keys below meet the editor and not the terminal's own line mode.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Backspace (DEL) rubs out the whole letter "т", not one of its bytes.
    std::string typed = "sendl word count \"приве\xD1\x82\x7F\xD0\xB4 \"привед\r";
    ASSERT_EQ(write(terminal, typed.data(), typed.size()), ssize_t(typed.size()));
    std::string shown = ReadUntil(terminal, "6привед");
    EXPECT_NE(shown.find("6привед"), std::string::npos) << shown;
    size_t answer = shown.find("6привед");
    if (answer == std::string::npos || shown.find("> ", answer) == std::string::npos)
        ReadUntil(terminal, "> ");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(terminal, "\x04", 1), 1); // Ctrl-D ends the kernel
    int status = 0;
    auto sent = std::chrono::steady_clock::now();
    while (waitpid(console, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(5)) {
            ADD_FAILURE() << "the console did not end after Ctrl-D";
            kill(console, SIGKILL);
            waitpid(console, &status, 0);
            break;
        }
        char drain[256];
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(terminal, drain, sizeof drain) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(terminal);
    fs::remove_all(home);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// CPU time (user and system) the process has used so far.
std::chrono::milliseconds CpuTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; i++)
        if (i >= 14) ticks += std::stol(field); // utime, stime
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

TEST(E2E, KernelEndsSoonWithoutSpinningWhenItsConsoleGoesAway) {
    SKIP_WITHOUT_VOCABULARY();
    if (!ForeignKernel().empty() || WineConsole()) GTEST_SKIP() << "measured on the native kernel";
    int portNumber = 0;
    int listener = testnet::LoopbackListener(&portNumber);
    ASSERT_GE(listener, 0);
    std::string port = std::to_string(portNumber);
    pid_t kernel = fork();
    if (kernel == 0) {
        execl(kKernel.c_str(), kKernel.c_str(), "127.0.0.1", port.c_str(), nullptr);
        _exit(127);
    }
    int link = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(link, 0);
    char prompt[4];
    ASSERT_EQ(recv(link, prompt, 4, MSG_WAITALL), 4);

    // Waiting for a line costs no CPU time.
    auto before = CpuTime(kernel);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(CpuTime(kernel) - before, std::chrono::milliseconds(50));

    close(link);
    auto closed = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(kernel, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() - closed < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    kill(kernel, SIGKILL); // in case it did not end
    waitpid(kernel, nullptr, WNOHANG);
}

} // namespace
