// The console's connection to one kernel: the listening socket, the kernel
// process it starts, and the link it serves once the kernel has connected.
#pragma once

#include "console/host.h"
#include "console/protocol.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// A stream socket listening on 127.0.0.1 at `port` (0: an ephemeral port).
// Returns the socket, or -1 with `error` set; `boundPort` receives the port.
Socket ListenLoopback(uint16_t port, uint16_t* boundPort, std::string* error);

// The kernel process the console started; pid -1 when it waits for a kernel
// started elsewhere.
struct Kernel {
    intptr_t pid = -1;
    intptr_t handle = 0; // the process handle on Windows
    bool ended = false;
    int status = 0; // wait status (POSIX) or exit code (Windows), valid once ended
    // Interactive mode: the kernel's standard error comes through a pipe
    // (read end `errors`, a descriptor on POSIX and a handle on Windows, read
    // without waiting), so that what it writes there (a crash report, a
    // sanitizer message) is shown above the line being typed instead of over
    // it. In batch mode it is inherited on POSIX (the Windows kernel, a
    // program without a console, has none) and `errors` stays -1.
    bool captureErrors = false;
    intptr_t errors = -1;
};

// What the kernel has written to its standard error since the last call
// (nothing when it is not captured); closes the pipe at its end.
std::string TakeKernelErrors(Kernel* kernel);

// Starts `program` with the console's address and port as its arguments.
bool StartKernel(const std::string& program, uint16_t port, Kernel* kernel, std::string* error);
// Waits up to `timeoutMs` for the kernel to end; true once it has ended.
bool WaitKernel(Kernel* kernel, int timeoutMs);
// Ends a kernel that is still running: a terminate request, then a kill.
void StopKernel(Kernel* kernel);
// How the kernel ended, for messages ("exit status 3", "signal 9").
std::string DescribeEnd(const Kernel& kernel);
bool EndedCleanly(const Kernel& kernel);

// Accepts the kernel's connection within `timeoutMs`. Fails early when the
// kernel that the console started ends before it connects.
Socket AcceptKernel(Socket listenFd, int timeoutMs, Kernel* kernel, std::string* error);

// The serving side of the link: bytes in, events out.
class Link {
  public:
    // With `askFraming` the console asks the kernel for framing at its first
    // prompt; that prompt is then taken by the link (the kernel prompts again,
    // framed, at once).
    explicit Link(Socket fd, bool askFraming = false) : fd_(fd), askFraming_(askFraming) {
        if (askFraming) parser_.FrameAfterNextPrompt();
    }
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    Socket fd() const { return fd_; }
    bool Send(std::string_view bytes);
    // Reads what has arrived (the socket must be readable). Sets `closed`
    // when the kernel closed the link or a receive failed.
    std::vector<Event> Receive(bool* closed);
    // How long to wait for more bytes before held text is released (Quiet),
    // or -1 when nothing is held.
    int QuietDelayMs() const;
    std::vector<Event> Quiet() { return AfterParse(parser_.Quiet()); }
    std::vector<Event> Finish() { return parser_.Finish(); }

    // Prompts received and not yet answered: two can arrive in one read
    // when printed text looked like a prompt.
    void AddPrompts(int n) { promptsWaiting_ += n; }
    bool TakePrompt() { return promptsWaiting_ > 0 && promptsWaiting_--; }

    // Sends a Logo line (or a line with its data) that the kernel reads at
    // a prompt, counting it for interrupts.
    bool SendLine(std::string_view bytes) {
        linesSent_++;
        return Send(bytes);
    }
    // Asks the kernel to stop the line it runs (the last one sent): an
    // urgent byte naming that line.
    bool SendInterrupt();

  private:
    std::vector<Event> AfterParse(std::vector<Event> events);

    Socket fd_;
    StreamParser parser_;
    int promptsWaiting_ = 0;
    bool askFraming_ = false;
    uint32_t linesSent_ = 0;
};

// Result of waiting for the kernel's next prompt.
enum class WaitResult { Prompt, Closed, TimedOut, Interrupted };

// Prints the kernel's output to `out` as it arrives until the next prompt,
// the end of the link, or `timeoutMs` (0: no limit). When `interruptible`,
// a Ctrl-C noted by CatchInterruptSignal ends the wait too.
WaitResult WaitForPrompt(Link& link, int timeoutMs, std::ostream& out, bool interruptible = false);

// How long a kernel asked to stop a line has to answer before the console
// takes it for stuck (in a native call that does not return).
constexpr int kStopAnswerMs = 2000;

struct BatchOptions {
    int timeoutMs = 30000; // per line; 0: wait for ever
    bool echo = false;     // print each line sent, after "> "
};

// What batch mode does at one prompt of the kernel: the lines it takes (a
// Logo line and the data lines after it, or a whole definition), the bytes
// sent for them, or a text the console prints itself (`\help`).
struct BatchStep {
    std::vector<std::string> lines;
    std::string bytes;
    std::string localText;
    std::string definitions; // program text the step defines, for the workspace
    std::string saveTo;      // `\save`: the file the workspace is written to
};

// Turns the lines into steps before anything is sent: a line the kernel
// cannot hold, a bad console command, an unreadable file or a definition
// without its `end` is an error.
bool PlanBatch(const std::vector<std::string>& lines, std::vector<BatchStep>* steps,
               std::string* error);
bool CheckBatchLines(const std::vector<std::string>& lines, std::string* error);

// Sends the lines one per prompt, printing all output; then ends the kernel
// with `.quit`. Returns the console's exit code: 0 when every line got its
// prompt and the kernel ended cleanly, 1 otherwise (the reason on `err`).
// Ctrl-C stops the line that runs, ends the batch there and gives 130.
int RunBatch(Link& link, const std::vector<std::string>& lines, const BatchOptions& options,
             Kernel* kernel, std::ostream& out, std::ostream& err);

// Reads a whole file for `\file`; false with `error` set when it cannot.
bool ReadDataFile(const std::string& path, std::string* data, std::string* error);

} // namespace console
