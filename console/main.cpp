// ambrel-console: the kernel's peer on its console link. It listens on
// 127.0.0.1, starts the kernel beside it with that address and port, and
// serves the link: interactively at a terminal, or in batch for scripts.
#include "console/code_page.h"
#include "console/interactive.h"
#include "console/learner.h"
#include "console/script_text.h"
#include "console/session.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A raw literal ends at the first closing parenthesis followed by a double quote, so the text must
// not contain that pair. The time-out default and the option names given here are set separately
// in Options and ParseOptions and have to be changed together.
constexpr const char* kUsage = R"(Usage: ambrel-console [OPTION]... [FILE]
The console of the Logo kernel ambrel: it listens on 127.0.0.1, starts the
kernel beside it with the console's address and port on the kernel's command
line, and serves the kernel's console link.

At a terminal (no FILE, standard input a terminal) lines are edited with
history (kept in ~/.ambrel_history, on Windows in the profile folder); the
kernel's output is shown as it arrives, and Ctrl-D ends the kernel with
.quit. A line starting with "to" opens a procedure definition: the lines up
to "end" are collected (prompt ">> ") and given to the kernel's loader.
Ctrl-C while a line runs stops it ("Stopped."; procedures and variables
stay); a line that does not stop within 2 s (a native call) is offered a
fresh kernel. A kernel that dies is reported with its exit status and
started again on request; a fresh kernel gets the session's definitions.

In batch mode (a FILE of lines, or standard input that is not a terminal)
each line is sent when the kernel prompts, all output is printed, and the
kernel is ended with .quit after the last line. The exit status is 1 when the
kernel dies or a line gets no prompt back within the time-out; Ctrl-C stops
the line that runs and ends the batch with status 130.

Lines starting with a backslash are console commands:
  \help          the console's commands and first steps in Logo
  \load FILE     send the procedures defined in FILE to the kernel's loader
  \save FILE     write every definition of the session to FILE
  \edit NAME     edit a definition in $VISUAL or $EDITOR (at a terminal)
  \data TEXT     send TEXT as length-prefixed data (what readstring reads)
  \file PATH     send the bytes of the file PATH as length-prefixed data
  \\...          send the line with one backslash
In batch mode data lines are sent right after the Logo line before them.

Options:
  --listen PORT      wait on 127.0.0.1:PORT for a kernel started elsewhere
                     (started with the arguments 127.0.0.1 PORT)
  --kernel PATH      the kernel to start (default: ambrel beside this program)
  --timeout SECONDS  batch mode: how long a line may run before its prompt,
                     and how long to wait for the kernel to connect
                     (default 30; 0 waits for ever)
  --echo             batch mode: print each line sent, after "> "
  --learner          the learner's Logo: lines, definitions and \load go to
                     the workspace in the kernel's Logo Code folder, with
                     infix arithmetic, the familiar words and a turtle
  --help             show this text
)";

struct Options {
    // -1 means that `--listen` was not given and the console starts the kernel itself;
    // ParseOptions accepts only 1 to 65535, so no real port can be mistaken for it.
    int listenPort = -1;
    // Empty while the options are read; ParseOptions then fills in the kernel beside the program.
    std::string kernel;
    // Milliseconds, although the option is given in seconds; 0 means no limit.
    int timeoutMs = 30000;
    bool echo = false;
    // Empty when no FILE was given. A lone "-" is stored like any other name and selects batch
    // mode too.
    std::string file;
};

int UsageError(const std::string& message) {
    std::cerr << "ambrel-console: " << message << "\nTry 'ambrel-console --help'.\n";
    return 2;
}

// Accepts a decimal number only if it makes up the whole text and lies in lo to hi. An empty text
// leaves `end` at the start, "80x" leaves it at the x, and a number too large for a long sets
// errno, which is why errno is cleared first. On failure `*value` is untouched.
bool ParseNumber(const char* text, long lo, long hi, long* value) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Returns 0 to go on, or an exit code.
int ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not read it again as an option or FILE. Gives null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // 0 already means go on, so -1 stands for a finished run; main turns it into exit
            // status 0.
            return -1;
        } else if (arg == "--echo") {
            o->echo = true;
        } else if (arg == "--learner") {
            // This goes straight to the process-wide flag, not into Options, so it is in force
            // before anything is encoded for the kernel.
            console::SetLearnerMode(true);
        } else if (arg == "--listen") {
            const char* v = value();
            if (!v || !ParseNumber(v, 1, 65535, &n)) return UsageError("--listen needs a port");
            o->listenPort = static_cast<int>(n);
        } else if (arg == "--timeout") {
            const char* v = value();
            if (!v || !ParseNumber(v, 0, 86400, &n))
                return UsageError("--timeout needs a number of seconds (0 to 86400)");
            // The upper limit of 86400 seconds gives 86,400,000 ms, which fits a 32-bit int.
            o->timeoutMs = static_cast<int>(n * 1000);
        } else if (arg == "--kernel") {
            const char* v = value();
            if (!v) return UsageError("--kernel needs a path");
            o->kernel = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return UsageError("unknown option " + arg);
        } else if (o->file.empty()) {
            o->file = arg;
        } else {
            return UsageError("only one FILE may be given");
        }
    }
    // Done after the loop, so `--kernel` takes precedence wherever it stands among the arguments.
    if (o->kernel.empty()) o->kernel = console::KernelBeside(console::ProgramFolder());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace console;
    // Has to come before ParseOptions, which keeps file names and paths from these arguments; both
    // are passed by address so that they can be replaced.
    UseUtf8Arguments(&argc, &argv);
    UseConsoleForErrors();
    Options o;
    if (int r = ParseOptions(argc, argv, &o); r != 0) return r < 0 ? 0 : r;

    // A FILE selects batch mode even at a terminal; without one, piped or redirected input does.
    bool batch = !o.file.empty() || !StdinIsTerminal();
    std::vector<std::string> lines;
    if (batch) {
        std::string error;
        // The whole script is read and checked before any socket or kernel exists, so a bad one
        // ends with status 2 and leaves nothing to shut down.
        if (!ReadScriptLines(o.file, &lines, &error)) return UsageError(error);
        if (!CheckBatchLines(lines, &error)) return UsageError(error);
        UseBinaryStdout();
    }

    std::string error;
    if (!StartNetwork(&error)) {
        std::cerr << "ambrel-console: " << error << "\n";
        return 1;
    }
    uint16_t port = 0;
    // Without `--listen` port 0 is requested, for which the system picks a free one; `port` then
    // holds the number handed to the kernel. Listening has to start before the kernel does, since
    // the kernel connects to this port.
    Socket listenFd =
        ListenLoopback(o.listenPort < 0 ? 0 : static_cast<uint16_t>(o.listenPort), &port, &error);
    if (listenFd < 0) {
        std::cerr << "ambrel-console: " << error << "\n";
        return 1;
    }
    Kernel kernel;
    kernel.captureErrors = !batch;
    if (o.listenPort >= 0) {
        std::cerr << "ambrel-console: waiting for a kernel on 127.0.0.1:" << port << "\n";
    } else if (!StartKernel(o.kernel, port, &kernel, &error)) {
        std::cerr << "ambrel-console: " << error << "\n";
        return 1;
    }
    // Only an interactive console waiting for a kernel started elsewhere waits without limit, as a
    // person may take any time to start it. With `--listen 7000` at a terminal this is 0; with a
    // FILE as well it is 30000 by default.
    int acceptMs = batch || o.listenPort < 0 ? o.timeoutMs : 0;
    Socket fd = AcceptKernel(listenFd, acceptMs, &kernel, &error);
    if (fd == kNoSocket) {
        std::cerr << "ambrel-console: " << error << "\n";
        CloseSocket(listenFd);
        StopKernel(&kernel);
        return 1;
    }
    int code;
    if (batch) {
        // A batch serves one kernel, so the listener can go at once. The interactive branch keeps
        // it open until the end because a replacement kernel connects through it.
        CloseSocket(listenFd);
        Link link(fd, true);
        code = RunBatch(link, lines, BatchOptions{o.timeoutMs, o.echo}, &kernel, BatchOutput(),
                        std::cerr);
    } else {
        // An empty program marks a kernel started elsewhere, for which the console must wait when
        // it needs another.
        KernelSource source{listenFd, port, o.listenPort < 0 ? o.kernel : std::string()};
        code = RunInteractive(source, std::make_unique<Link>(fd, true), &kernel);
        CloseSocket(listenFd);
    }
    // Both branches have finished serving the link by now, and `kernel` describes whichever kernel
    // was used last.
    StopKernel(&kernel);
    return code;
}
