#include "console/interactive.h"
#include "console/help.h"
#include "console/learner.h"
#include "console/terminal.h"
#include "console/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

namespace console {

namespace {

constexpr const char* kPrompt = "> ";
constexpr const char* kContinuationPrompt = ">> ";
constexpr int kConnectMs = 30000;
// A stop request that brought no prompt is sent again this often (one sent
// just as a line began can be cleared by it), until kStopAnswerMs.
constexpr int kStopRepeatMs = 500;
// How often the kernel's standard error is looked at while nothing else
// happens.
constexpr int kErrorsLookMs = 100;
// Output that comes while a stop request waits belongs to the line being
// stopped (and much of it was sent before Ctrl-C). As a terminal drops its
// output queue at an interrupt, only its last bytes are shown, from a line
// start: "Stopped." then comes as soon as the kernel stops, however slowly
// the screen takes text.
constexpr size_t kStoppedTailBytes = 2048;

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point t) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

struct Interactive {
    Interactive(KernelSource& s, Kernel* k, std::unique_ptr<Link> l)
        : source(s), kernel(k), link(std::move(l)) {
        if (LearnerMode()) queue.push_back(LearnerStartBytes());
    }

    KernelSource& source;
    Kernel* kernel;
    std::unique_ptr<Link> link;
    int waiting = 1;               // prompts still to come (the kernel's first)
    std::deque<std::string> queue; // what to send, one item per prompt
    DefinitionCollector definition;
    Workspace workspace;
    // While a stop request waits for its prompt: when it was first sent and
    // when it goes again.
    bool stopping = false;
    Clock::time_point stopSent, stopRepeat;
    std::string stoppedTail; // the last output held while stopping
    size_t stoppedDropped = 0;
    bool outputEndsLine = true; // the kernel's output shown so far ends a line
    enum class Question { None, StopBusy, Restart } question = Question::None;
    bool quitSent = false;
    bool ticking = false; // the line sent is the learner mode's idle tick
    int exitCode = -1;    // set when the console should end

    std::string errorsHeld; // the kernel's standard error since its last line end

    bool OwnsKernel() const { return !source.program.empty(); }

    // The kernel's standard error, shown above the line being typed, a whole
    // line at a time (the rest when `all`).
    void ShowKernelErrors(bool all) {
        errorsHeld += TakeKernelErrors(kernel);
        size_t end = all ? errorsHeld.size() : errorsHeld.rfind('\n') + 1;
        if (end == 0 || errorsHeld.empty()) return;
        std::string lines = errorsHeld.substr(0, end);
        errorsHeld.erase(0, end);
        if (lines.back() != '\n') lines += '\n';
        ShowOutput(lines);
    }
    bool Busy() const { return (waiting > 0 && !ticking) || !queue.empty(); }
    bool Idle() const {
        return link && waiting == 0 && queue.empty() && question == Question::None;
    }

    std::string PromptNow() const {
        switch (question) {
        case Question::StopBusy:
            return OwnsKernel() ? "Stop the kernel and start a fresh one? [y/N] "
                                : "Close the link and end the console? [y/N] ";
        case Question::Restart: return "Start a fresh kernel? [y/N] ";
        case Question::None: break;
        }
        // Lines of a definition stay local until it closes, so this prompt appears even while the
        // kernel is running something.
        if (definition.Collecting()) return kContinuationPrompt;
        return Busy() ? "" : kPrompt;
    }

    void SendNext() {
        while (link && waiting == 0 && !queue.empty()) {
            link->SendLine(queue.front());
            queue.pop_front();
            waiting = 1;
        }
    }

    void Show(const std::vector<Event>& events) {
        int prompts = 0;
        for (const Event& e : events) {
            if (e.kind == Event::Text)
                stopping ? HoldStoppedOutput(e.text) : ShowKernelText(e.text);
            if (e.kind == Event::Prompt) prompts++;
        }
        waiting = std::max(0, waiting - prompts);
        if (waiting == 0) ticking = false;
        if (!Busy()) EndStop();
        if (question == Question::StopBusy && !Busy()) {
            question = Question::None;
            ShowOutput("(the line has finished)\n");
        }
        SendNext();
    }

    void ShowKernelText(const std::string& text) {
        if (text.empty()) return;
        ShowOutput(text);
        outputEndsLine = text.back() == '\n';
    }

    void HoldStoppedOutput(const std::string& text) {
        stoppedTail += text;
        if (stoppedTail.size() <= 2 * kStoppedTailBytes) return;
        size_t cut = stoppedTail.size() - kStoppedTailBytes;
        stoppedDropped += cut;
        stoppedTail.erase(0, cut);
    }

    // The stop request is answered or given up: what was held is shown.
    void EndStop() {
        stopping = false;
        if (stoppedDropped > 0) {
            size_t lineStart = stoppedTail.find('\n');
            if (lineStart != std::string::npos && lineStart + 1 < stoppedTail.size()) {
                stoppedDropped += lineStart + 1;
                stoppedTail.erase(0, lineStart + 1);
            }
            ShowOutput(std::string(outputEndsLine ? "" : "\n") + "(" +
                       std::to_string(stoppedDropped) +
                       " bytes of the stopped line's output not shown)\n");
        }
        ShowKernelText(stoppedTail);
        stoppedTail.clear();
        stoppedDropped = 0;
    }

    void Enqueue(std::string bytes) {
        queue.push_back(std::move(bytes));
        SendNext();
    }

    void KernelClosedLink() {
        link.reset();
        EndStop();
        queue.clear();
        if (!OwnsKernel()) {
            ShowOutput("The kernel closed the link.\n");
            exitCode = 0;
            return;
        }
        if (!WaitKernel(kernel, 2000)) StopKernel(kernel);
        ShowKernelErrors(true);
        if (EndedCleanly(*kernel)) {
            exitCode = 0;
            return;
        }
        ShowOutput("The kernel died (" + DescribeEnd(*kernel) + ").\n");
        if (quitSent) {
            exitCode = 1;
            return;
        }
        question = Question::Restart;
    }

    void StartFresh() {
        StopKernel(kernel);
        ShowKernelErrors(true);
        link.reset();
        if (!queue.empty())
            ShowOutput(std::to_string(queue.size()) + " line(s) typed ahead were not sent.\n");
        queue.clear();
        definition.Cancel();
        waiting = 1;
        EndStop();
        ShowOutput("Starting a fresh kernel.\n");
        std::string error;
        if (StartKernel(source.program, source.port, kernel, &error)) {
            Socket fd = AcceptKernel(source.listener, kConnectMs, kernel, &error);
            if (fd != kNoSocket) {
                link = std::make_unique<Link>(fd, true);
                if (LearnerMode()) queue.push_back(LearnerStartBytes());
                SendWorkspaceAgain();
                return;
            }
            StopKernel(kernel);
        }
        ShowOutput("ambrel-console: " + error + "\n");
        exitCode = 1;
    }

    void Answer(const std::string& line) {
        // The first character that is not a blank decides. Setting bit 0x20 turns "Y" (0x59) into
        // "y" (0x79), so "  Yes" agrees, and an empty line means no.
        bool yes = line.find_first_not_of(" \t") != std::string::npos &&
                   (line[line.find_first_not_of(" \t")] | 0x20) == 'y';
        Question asked = question;
        // Cleared before the branches, since none of them closes the question itself.
        question = Question::None;
        if (asked == Question::StopBusy && !yes) {
            ShowOutput("The line goes on.\n");
        } else if (asked == Question::StopBusy && !OwnsKernel()) {
            ShowOutput("The link is closed; the kernel started elsewhere is not stopped.\n");
            exitCode = 1;
        } else if (yes) {
            StartFresh();
        } else {
            exitCode = 1; // a dead kernel and no fresh one: nothing left to do
        }
    }

    // The session's definitions go to a fresh kernel before anything typed.
    void SendWorkspaceAgain() {
        size_t n = workspace.Count();
        if (n == 0) return;
        std::string report =
            "restored " + std::to_string(n) + (n == 1 ? " definition" : " definitions");
        Enqueue(EncodeTypedLoad(workspace.Text(), report));
    }

    // Ctrl-C while a line runs: the kernel is asked to stop it; lines typed
    // ahead are dropped, as they were typed for a line that did not end.
    void StopLine() {
        if (!link) return;
        if (!queue.empty())
            ShowOutput(std::to_string(queue.size()) + " line(s) typed ahead were not sent.\n");
        queue.clear();
        // Urgent bytes go at least kStopRepeatMs apart: TCP keeps only the
        // last one apart from the stream, so one sent before the kernel took
        // the one before would put that one into the stream as data.
        if (stopping) return;
        link->SendInterrupt();
        stopping = true;
        stopSent = Clock::now();
        stopRepeat = stopSent + std::chrono::milliseconds(kStopRepeatMs);
    }

    // Time passed while a stop request waits.
    void FollowStop() {
        if (!stopping || !link) return;
        if (Clock::now() >= stopSent + std::chrono::milliseconds(kStopAnswerMs)) {
            EndStop();
            ShowOutput("The kernel did not stop the line within " +
                       std::to_string(kStopAnswerMs / 1000) +
                       " s (a native call that does not "
                       "return?).\n");
            question = Question::StopBusy;
        } else if (Clock::now() >= stopRepeat) {
            link->SendInterrupt();
            stopRepeat = Clock::now() + std::chrono::milliseconds(kStopRepeatMs);
        }
    }

    int StopTimerMs() const {
        if (!stopping) return -1;
        return std::min(MillisecondsUntil(stopRepeat),
                        MillisecondsUntil(stopSent + std::chrono::milliseconds(kStopAnswerMs)));
    }

    void Interrupt() {
        if (question != Question::None) {
            Answer("n");
        } else if (definition.Collecting()) {
            ShowOutput("(the definition of " + definition.Name() + " was dropped)\n");
            definition.Cancel();
        } else if (Busy()) {
            StopLine();
        }
    }

    // Opens a definition in the person's editor and sends what comes back.
    void Edit(const std::string& name) {
        const std::string* kept = workspace.Find(name);
        std::string before = kept ? *kept : "to " + name + "\r\nend\r\n";
        std::string path, error, after;
        if (!MakeEditFile(&path, &error) || !WriteFileWhole(path, before, &error)) {
            ShowOutput(error + "\n");
            return;
        }
        SetTerminalPrompt("", false);
        CloseTerminal();
        bool edited = RunEditor(path, &error);
        bool reopened = OpenTerminal(&error);
        bool read = edited && reopened && ReadDataFile(path, &after, &error);
        std::remove(path.c_str());
        if (!reopened) {
            std::fprintf(stderr, "ambrel-console: %s\n", error.c_str());
            exitCode = 1;
            return;
        }
        if (!read) {
            ShowOutput(error + "\n");
            return;
        }
        if (after == before) {
            ShowOutput(name + " unchanged\n");
            return;
        }
        std::vector<std::pair<std::string, std::string>> found = SplitDefinitions(after);
        if (found.empty()) {
            ShowOutput("the edited text defines nothing: not sent\n");
            return;
        }
        std::string names;
        for (const auto& [defined, text] : found) {
            workspace.Add(defined, text);
            names += (names.empty() ? "" : " ") + defined;
        }
        Enqueue(EncodeTypedLoad(after, names + " defined"));
    }

    void EndOfInput() {
        if (question == Question::Restart) {
            exitCode = 1;
        } else if (question == Question::StopBusy) {
            Answer("n");
        } else if (!quitSent && link) {
            Enqueue(QuitBytes());
            quitSent = true;
        }
    }

    void Dispatch(const std::string& line) {
        if (definition.Collecting()) {
            if (!definition.Add(line)) return;
            std::string name = definition.Name();
            std::string text = definition.Take();
            workspace.Add(name, text);
            Enqueue(EncodeTypedLoad(text, name + " defined"));
            return;
        }
        if (definition.Start(line)) return;
        Directive d = ParseInputLine(line);
        std::string data, error;
        switch (d.kind) {
        case Directive::Help: ShowOutput(HelpText(d.argument)); break;
        case Directive::Bad: ShowOutput(d.argument + "\n"); break;
        case Directive::Line:
            if (TypedLineTooLong(d.argument)) {
                ShowOutput("not sent: the kernel reads lines of at most " +
                           std::to_string(kMaxLineBytes) + " bytes\n");
            } else {
                Enqueue(EncodeTypedLine(d.argument));
            }
            break;
        case Directive::Load:
            if (!ReadDataFile(d.argument, &data, &error)) {
                ShowOutput(error + "\n");
            } else {
                workspace.AddProgram(data);
                Enqueue(EncodeTypedLoad(data, "loaded " + d.argument));
            }
            break;
        case Directive::Save: ShowOutput(SaveWorkspace(workspace, d.argument)); break;
        case Directive::Edit: Edit(d.argument); break;
        case Directive::Data:
        case Directive::DataFile:
            if (!Busy()) {
                // The kernel reads a line now: data would be taken for one.
                ShowOutput("not sent: data goes to a line that is running readstring\n");
            } else if (d.kind == Directive::DataFile && !ReadDataFile(d.argument, &data, &error)) {
                ShowOutput(error + "\n");
            } else if (link) {
                link->Send(EncodeData(d.kind == Directive::Data ? d.argument : data));
            }
            break;
        }
    }

    void Handle(const EditorEvent& e) {
        // Enter and Ctrl-C end the edited line, and with it a partial output line.
        if (e.kind != EditorEvent::EndOfInput) outputEndsLine = true;
        switch (e.kind) {
        case EditorEvent::Line:
            if (question != Question::None) {
                Answer(e.line);
            } else if (link) {
                Dispatch(e.line);
            }
            break;
        case EditorEvent::Interrupt: Interrupt(); break;
        case EditorEvent::EndOfInput: EndOfInput(); break;
        }
    }

    int Run() {
        while (exitCode < 0) {
            SetTerminalPrompt(PromptNow(), question == Question::None);
            int quiet = link ? link->QuietDelayMs() : -1;
            bool idle = Idle();
            int tick = idle ? IdleTickMs() : -1;
            int stop = StopTimerMs();
            int looks = kernel->errors >= 0 ? kErrorsLookMs : -1;
            int wait = quiet;
            for (int t : {stop, tick, looks})
                if (t >= 0) wait = wait < 0 ? t : std::min(wait, t);
            bool readable = false, timedOut = false;
            std::vector<EditorEvent> events =
                WaitForInput(link ? link->fd() : kNoSocket, wait, &readable, &timedOut);
            if (link && readable) {
                bool closed = false;
                Show(link->Receive(&closed));
                if (closed) KernelClosedLink();
            } else if (link && timedOut) {
                if (quiet >= 0) Show(link->Quiet());
                if (idle && Idle() && IdleTickMs() >= 0) {
                    link->SendLine(IdleTickBytes()); // a line the kernel counts
                    waiting = 1;
                    ticking = true;
                }
            }
            ShowKernelErrors(false);
            FollowStop();
            for (const EditorEvent& e : events) {
                if (exitCode >= 0) break;
                Handle(e);
            }
        }
        return exitCode;
    }
};

} // namespace

int RunInteractive(KernelSource& source, std::unique_ptr<Link> link, Kernel* kernel) {
    std::string error;
    if (!OpenTerminal(&error)) {
        std::fprintf(stderr, "ambrel-console: %s\n", error.c_str());
        return 1;
    }
    Interactive session(source, kernel, std::move(link));
    int code = session.Run();
    SetTerminalPrompt("", false);
    CloseTerminal();
    // If the link is already gone, KernelClosedLink or StartFresh has dealt with the process. A
    // pid below zero marks a kernel that was not started here.
    if (session.link && kernel->pid >= 0 && !WaitKernel(kernel, 2000)) StopKernel(kernel);
    return code;
}

} // namespace console
