/*
 * Connects to one kernel and runs a batch script over the link, one step per prompt. PlanBatch
 * first turns the whole script into steps, so a bad line is reported before anything is sent.
 * RunBatch then alternates between WaitForPrompt, which prints output until the kernel is ready,
 * and Link::SendLine, which hands over the next step's bytes. Link holds the state shared between
 * waits: the parser's held text, the prompts not yet answered and the count of lines sent.
 * ClosedExitCode and StopBatch turn a closed link or a Ctrl-C into the exit code.
 */
#include "console/session.h"
#include "console/learner.h"

#include "console/help.h"
#include "console/workspace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// Silence after which a held "...ok" line counts as a prompt.
constexpr int kQuietMs = 150;
// How often a wait that may also see the kernel end looks at it.
constexpr int kCheckMs = 50;

// Clamped at zero because the callers use a negative wait for "no limit"; a deadline already
// passed must not turn into an endless wait.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Prompts are only counted, never printed, and are dropped when `prompts` is null. The flush shows
// output that has no line end yet.
void Print(const std::vector<Event>& events, std::ostream& out, int* prompts) {
    for (const Event& e : events) {
        if (e.kind == Event::Text) {
            out << e.text;
        } else if (prompts) {
            ++*prompts;
        }
    }
    out.flush();
}

} // namespace

Socket AcceptKernel(Socket listenFd, int timeoutMs, Kernel* kernel, std::string* error) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Only a kernel started by the console can be watched for an early end, so only then does
        // the wait wake every kCheckMs. Otherwise it blocks until a connection or the time limit.
        int wait = kernel && kernel->pid >= 0 ? kCheckMs : -1;
        if (timeoutMs > 0) {
            int left = MillisecondsLeft(deadline);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        int r = WaitReadable(listenFd, wait);
        if (r < 0) {
            *error = "waiting for the kernel's connection failed";
            return kNoSocket;
        }
        if (r > 0) {
            Socket fd = AcceptConnection(listenFd, error);
            if (fd != kNoSocket) return fd;
            // A failed accept that leaves no error text is not final: the loop goes on to its
            // other checks and waits again.
            if (!error->empty()) return kNoSocket;
        }
        if (kernel && WaitKernel(kernel, 0)) {
            *error = "the kernel ended before it connected (" + DescribeEnd(*kernel) + ")";
            if (EndedCleanly(*kernel))
                *error += ": its kv.ini did not connect the link to this console";
            return kNoSocket;
        }
        if (timeoutMs > 0 && Clock::now() >= deadline) {
            *error = "no kernel connected within " + std::to_string(timeoutMs / 1000) + " s";
            return kNoSocket;
        }
    }
}

Link::~Link() {
    CloseSocket(fd_);
}

bool Link::Send(std::string_view bytes) {
    return SendAll(fd_, bytes);
}

// A receive error is treated like a closed link. Finish releases held text as plain output, so a
// trailing "ok" is not lost and does not count as a prompt.
std::vector<Event> Link::Receive(bool* closed) {
    char buffer[4096];
    long n = ReceiveSome(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        *closed = true;
        return parser_.Finish();
    }
    *closed = false;
    return AfterParse(parser_.Feed(std::string_view(buffer, static_cast<size_t>(n))));
}

// The first prompt, while framing is asked for, is answered with the request
// and dropped: the kernel's framed prompt follows it.
std::vector<Event> Link::AfterParse(std::vector<Event> events) {
    if (!askFraming_) return events;
    for (size_t i = 0; i < events.size(); i++) {
        if (events[i].kind != Event::Prompt) continue;
        askFraming_ = false;
        events.erase(events.begin() + long(i));
        // Uses Send rather than SendLine so that the request does not raise linesSent_, the number
        // that SendInterrupt uses to name a line.
        Send(kFramingRequest);
        break;
    }
    return events;
}

bool Link::SendInterrupt() {
    // Only the low eight bits of the count go out: after 300 lines the byte is 300 - 256 = 44.
    return SendUrgentByte(fd_, static_cast<uint8_t>(linesSent_));
}

int Link::QuietDelayMs() const {
    return parser_.HoldsText() ? kQuietMs : -1;
}

WaitResult WaitForPrompt(Link& link, int timeoutMs, std::ostream& out, bool interruptible) {
    // A prompt left over from an earlier read is used up at once, without touching the socket or
    // looking for Ctrl-C.
    if (link.TakePrompt()) return WaitResult::Prompt;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto lastBytes = Clock::now();
    for (;;) {
        if (interruptible && TakeInterruptSignal()) return WaitResult::Interrupted;
        int prompts = 0;
        int wait = link.QuietDelayMs();
        // QuietDelayMs only tells that text is held; the real wait runs from the last bytes. If
        // they came 100 ms ago, 50 ms remain. The time limit and the signal check below can only
        // shorten this.
        if (wait >= 0) wait = MillisecondsLeft(lastBytes + std::chrono::milliseconds(kQuietMs));
        if (timeoutMs > 0) {
            int left = MillisecondsLeft(deadline);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        // A signal that comes while the wait starts is seen at the next look.
        if (interruptible) wait = wait < 0 ? kCheckMs : std::min(wait, kCheckMs);
        int r = WaitReadable(link.fd(), wait);
        if (r < 0) return WaitResult::Closed;
        if (r > 0) {
            bool closed = false;
            Print(link.Receive(&closed), out, &prompts);
            if (closed) return WaitResult::Closed;
            lastBytes = Clock::now();
        } else if (link.QuietDelayMs() >= 0 &&
                   Clock::now() - lastBytes >= std::chrono::milliseconds(kQuietMs)) {
            Print(link.Quiet(), out, &prompts);
        }
        // If one read brought two prompts, both are added and one is taken below; the other
        // answers the next call without a wait.
        link.AddPrompts(prompts);
        if (link.TakePrompt()) return WaitResult::Prompt;
        // Checked after the prompt, so one that arrives in the last round still counts. The limit
        // runs from the start of the call, and output does not extend it.
        if (timeoutMs > 0 && Clock::now() >= deadline) return WaitResult::TimedOut;
    }
}

bool ReadDataFile(const std::string& path, std::string* data, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool PlanBatch(const std::vector<std::string>& lines, std::vector<BatchStep>* steps,
               std::string* error) {
    steps->clear();
    DefinitionCollector definition;
    size_t opened = 0; // the line that opened the definition being collected
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        std::string where = "line " + std::to_string(i + 1) + ": ";
        if (definition.Collecting()) {
            // Until its `end` comes, a definition is the last step, with its first line already
            // stored, and its bytes stay empty.
            steps->back().lines.push_back(line);
            if (definition.Add(line)) {
                // Copied before Take, which stops the collecting: Collecting tests whether the
                // name is empty, so the name does not outlast that call.
                std::string name = definition.Name();
                steps->back().definitions = definition.Take();
                steps->back().bytes = EncodeTypedLoad(steps->back().definitions, name + " defined");
            }
            continue;
        }
        if (definition.Start(line)) {
            opened = i;
            steps->push_back(BatchStep{{line}, "", "", "", ""});
            continue;
        }
        Directive d = ParseInputLine(line);
        std::string data;
        switch (d.kind) {
        case Directive::Bad: *error = where + d.argument; return false;
        case Directive::Line:
            if (TypedLineTooLong(d.argument)) {
                *error = where + "longer than the kernel's line (" + std::to_string(kMaxLineBytes) +
                         " bytes)";
                return false;
            }
            steps->push_back(BatchStep{{line}, EncodeTypedLine(d.argument), "", "", ""});
            break;
        case Directive::Help:
            steps->push_back(BatchStep{{line}, "", HelpText(d.argument), "", ""});
            break;
        case Directive::Save: steps->push_back(BatchStep{{line}, "", "", "", d.argument}); break;
        case Directive::Edit: *error = where + "\\edit needs a terminal"; return false;
        case Directive::Load:
            // The file is read while planning, so a missing one stops the batch before it starts.
            // Its text is also kept as the step's definitions, which RunBatch adds to the
            // workspace.
            if (!ReadDataFile(d.argument, &data, error)) {
                *error = where + *error;
                return false;
            }
            steps->push_back(
                BatchStep{{line}, EncodeTypedLoad(data, "loaded " + d.argument), "", data, ""});
            break;
        case Directive::Data:
        case Directive::DataFile:
            // Data is read by the Logo line before it, while that line runs.
            if (steps->empty() || steps->back().bytes.empty()) {
                *error = where + "data is read by the Logo line before it, so it must follow one";
                return false;
            }
            if (d.kind == Directive::DataFile && !ReadDataFile(d.argument, &data, error)) {
                *error = where + *error;
                return false;
            }
            steps->back().lines.push_back(line);
            // Several data lines in a row pile up on the same step, each with its own length: the
            // text "abc" adds 00 00 00 03 and then the three bytes.
            steps->back().bytes += EncodeData(d.kind == Directive::Data ? d.argument : data);
            break;
        }
    }
    // Without this check an open definition would stay a step with empty bytes, and RunBatch would
    // pass over it as one the console answers itself.
    if (definition.Collecting()) {
        *error = "line " + std::to_string(opened + 1) + ": the definition of " + definition.Name() +
                 " has no end line";
        return false;
    }
    return true;
}

// Runs the full plan and throws the steps away, so files named in the lines are read here and
// again when RunBatch plans.
bool CheckBatchLines(const std::vector<std::string>& lines, std::string* error) {
    std::vector<BatchStep> steps;
    return PlanBatch(lines, &steps, error);
}

namespace {

// The link closed: was that a clean end?
int ClosedExitCode(Kernel* kernel, bool linesLeft, int timeoutMs, std::ostream& err) {
    if (kernel && kernel->pid >= 0) {
        // With no time limit set, the wait for the process still ends after 5 seconds, so a kernel
        // that closes its link but keeps running cannot hang the console.
        if (!WaitKernel(kernel, timeoutMs > 0 ? timeoutMs : 5000)) {
            err << "ambrel-console: the kernel closed the link but did not end\n";
            StopKernel(kernel);
            return 1;
        }
        if (!EndedCleanly(*kernel)) {
            err << "ambrel-console: the kernel died (" << DescribeEnd(*kernel) << ")\n";
            return 1;
        }
    }
    // Even a clean end is a failure when part of the script was not run.
    if (linesLeft) {
        err << "ambrel-console: the kernel ended before all lines were sent\n";
        return 1;
    }
    return 0;
}

// Ctrl-C in batch mode: the line that runs is stopped as at the terminal,
// then the kernel is ended and the batch gives 130, as a shell's programs do.
int StopBatch(Link& link, Kernel* kernel, std::ostream& out, std::ostream& err) {
    link.SendInterrupt();
    WaitResult w = WaitForPrompt(link, kStopAnswerMs, out);
    if (w == WaitResult::Prompt) {
        link.SendLine(EncodeLine(".quit"));
        // Prints what still comes until the link closes or stays without a prompt for
        // kStopAnswerMs; each further prompt starts that time anew.
        while (WaitForPrompt(link, kStopAnswerMs, out) == WaitResult::Prompt) {
        }
    } else if (w == WaitResult::TimedOut) {
        err << "ambrel-console: the kernel did not stop within " << kStopAnswerMs / 1000
            << " s; it is ended\n";
    }
    if (kernel && !WaitKernel(kernel, kStopAnswerMs)) StopKernel(kernel);
    err << "ambrel-console: interrupted\n";
    return 130;
}

} // namespace

int RunBatch(Link& link, const std::vector<std::string>& lines, const BatchOptions& options,
             Kernel* kernel, std::ostream& out, std::ostream& err) {
    std::vector<BatchStep> steps;
    std::string error;
    // Exit code 2 means the script was refused and nothing was sent, apart from 1 for a run that
    // failed.
    if (!PlanBatch(lines, &steps, &error)) {
        err << "ambrel-console: " << error << "\n";
        return 2;
    }
    CatchInterruptSignal();
    Workspace workspace;
    size_t next = 0;
    std::string lastLine = "(the start)";
    bool loadWorkspace = LearnerMode();
    for (;;) {
        WaitResult w = WaitForPrompt(link, options.timeoutMs, out, true);
        if (w == WaitResult::Interrupted) return StopBatch(link, kernel, out, err);
        // `next` moves on when a step is sent, so if the last line itself makes the kernel end, no
        // lines are left and a clean end gives 0.
        if (w == WaitResult::Closed)
            return ClosedExitCode(kernel, next < steps.size(), options.timeoutMs, err);
        if (w == WaitResult::TimedOut) {
            err << "ambrel-console: no prompt within " << options.timeoutMs / 1000.0 << " s after "
                << lastLine << "\n";
            if (kernel) StopKernel(kernel);
            return 1;
        }
        // The first prompt goes to the learner's start bytes; the prompt that follows them serves
        // the first step.
        if (loadWorkspace && w == WaitResult::Prompt) {
            loadWorkspace = false;
            lastLine = "(loading the learner's workspace)";
            if (!link.SendLine(LearnerStartBytes()))
                return ClosedExitCode(kernel, true, options.timeoutMs, err);
            continue;
        }
        // Steps the console answers itself keep the prompt for the next one.
        while (next < steps.size() && steps[next].bytes.empty()) {
            const BatchStep& local = steps[next++];
            if (options.echo) out << "> " << local.lines[0] << "\n";
            out << local.localText;
            if (!local.saveTo.empty()) out << SaveWorkspace(workspace, local.saveTo);
            out << std::flush;
        }
        if (next == steps.size()) break;
        // One Logo line (or definition) and the data that follows it: the
        // kernel reads the data while it runs the line, without a prompt.
        const BatchStep& step = steps[next++];
        workspace.AddProgram(step.definitions);
        if (options.echo) {
            for (const std::string& line : step.lines)
                out << "> " << line << "\n";
            out << std::flush;
        }
        lastLine = "\"" + step.lines[0] + "\"";
        // Passes true even for the last step: its bytes did not get through, so the batch is
        // incomplete.
        if (!link.SendLine(step.bytes)) return ClosedExitCode(kernel, true, options.timeoutMs, err);
    }
    // Every line had its prompt: end the kernel as Ctrl-D does.
    link.SendLine(QuitBytes());
    // Further prompts are ignored while waiting for the link to close, and each one restarts the
    // time limit. Ctrl-C is not looked for here, since the wait is not interruptible.
    for (;;) {
        WaitResult w = WaitForPrompt(link, options.timeoutMs, out);
        if (w == WaitResult::Closed) return ClosedExitCode(kernel, false, options.timeoutMs, err);
        if (w == WaitResult::TimedOut) {
            err << "ambrel-console: the kernel did not end after .quit\n";
            if (kernel) StopKernel(kernel);
            return 1;
        }
    }
}

} // namespace console
