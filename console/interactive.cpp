#include "console/interactive.h"
#include "console/help.h"
#include "console/learner.h"
#include "console/terminal.h"

#include <algorithm>
#include <cstdio>
#include <deque>

namespace console {

namespace {

constexpr const char* kPrompt = "> ";
constexpr const char* kContinuationPrompt = ">> ";
constexpr int kConnectMs = 30000;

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
    enum class Question { None, StopBusy, Restart } question = Question::None;
    bool quitSent = false;
    bool ticking = false; // the line sent is the learner mode's idle tick
    int exitCode = -1;    // set when the console should end

    bool OwnsKernel() const { return !source.program.empty(); }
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
        if (definition.Collecting()) return kContinuationPrompt;
        return Busy() ? "" : kPrompt;
    }

    void SendNext() {
        while (link && waiting == 0 && !queue.empty()) {
            link->Send(queue.front());
            queue.pop_front();
            waiting = 1;
        }
    }

    void Show(const std::vector<Event>& events) {
        int prompts = 0;
        for (const Event& e : events) {
            if (e.kind == Event::Text) ShowOutput(e.text);
            if (e.kind == Event::Prompt) prompts++;
        }
        waiting = std::max(0, waiting - prompts);
        if (waiting == 0) ticking = false;
        if (question == Question::StopBusy && !Busy()) {
            question = Question::None;
            ShowOutput("(the line has finished)\n");
        }
        SendNext();
    }

    void Enqueue(std::string bytes) {
        queue.push_back(std::move(bytes));
        SendNext();
    }

    void KernelClosedLink() {
        link.reset();
        queue.clear();
        if (!OwnsKernel()) {
            ShowOutput("The kernel closed the link.\n");
            exitCode = 0;
            return;
        }
        if (!WaitKernel(kernel, 2000)) StopKernel(kernel);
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
        link.reset();
        if (!queue.empty())
            ShowOutput(std::to_string(queue.size()) + " line(s) typed ahead were not sent.\n");
        queue.clear();
        definition.Cancel();
        waiting = 1;
        ShowOutput("Starting a fresh kernel.\n");
        std::string error;
        if (StartKernel(source.program, source.port, kernel, &error)) {
            Socket fd = AcceptKernel(source.listener, kConnectMs, kernel, &error);
            if (fd != kNoSocket) {
                link = std::make_unique<Link>(fd);
                if (LearnerMode()) queue.push_back(LearnerStartBytes());
                return;
            }
            StopKernel(kernel);
        }
        ShowOutput("ambrel-console: " + error + "\n");
        exitCode = 1;
    }

    void Answer(const std::string& line) {
        bool yes = line.find_first_not_of(" \t") != std::string::npos &&
                   (line[line.find_first_not_of(" \t")] | 0x20) == 'y';
        Question asked = question;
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

    void Interrupt() {
        if (question != Question::None) {
            Answer("n");
        } else if (definition.Collecting()) {
            ShowOutput("(the definition of " + definition.Name() + " was dropped)\n");
            definition.Cancel();
        } else if (Busy()) {
            // The link has no interrupt: the only way out of a running line is
            // a fresh kernel.
            ShowOutput("The kernel is running a line and cannot be interrupted.\n");
            question = Question::StopBusy;
        }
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
            Enqueue(EncodeTypedLoad(definition.Take(), name + " defined"));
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
                Enqueue(EncodeTypedLoad(data, "loaded " + d.argument));
            }
            break;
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
            if (idle && IdleTickMs() >= 0)
                quiet = quiet < 0 ? IdleTickMs() : std::min(quiet, IdleTickMs());
            bool readable = false, timedOut = false;
            std::vector<EditorEvent> events =
                WaitForInput(link ? link->fd() : kNoSocket, quiet, &readable, &timedOut);
            if (link && readable) {
                bool closed = false;
                Show(link->Receive(&closed));
                if (closed) KernelClosedLink();
            } else if (link && timedOut) {
                Show(link->Quiet());
                if (idle && Idle() && IdleTickMs() >= 0) {
                    link->Send(IdleTickBytes());
                    waiting = 1;
                    ticking = true;
                }
            }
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
    if (session.link && kernel->pid >= 0 && !WaitKernel(kernel, 2000)) StopKernel(kernel);
    return code;
}

} // namespace console
