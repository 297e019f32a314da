#include "console/interactive.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <histedit.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace console {

namespace {

std::string HistoryFile() {
    const char* home = getenv("HOME");
    if (!home || !*home) return "";
    return std::string(home) + "/.ambrel_history";
}

const char* PromptText(EditLine*) {
    return "> ";
}

// Line editing and history while the kernel waits at its prompt.
struct Editor {
    EditLine* el = nullptr;
    History* hist = nullptr;
    HistEvent event{};
    std::string historyFile;

    Editor(const char* program) {
        el = el_init(program, stdin, stdout, stderr);
        hist = history_init();
        ::history(hist, &event, H_SETSIZE, 1000);
        ::history(hist, &event, H_SETUNIQUE, 1);
        historyFile = HistoryFile();
        if (!historyFile.empty()) ::history(hist, &event, H_LOAD, historyFile.c_str());
        el_set(el, EL_EDITOR, "emacs");
        el_set(el, EL_PROMPT, PromptText);
        el_set(el, EL_HIST, ::history, hist);
        el_source(el, nullptr); // the user's ~/.editrc, if any
    }
    ~Editor() {
        history_end(hist);
        el_end(el);
    }
    // A line without its line end; false at Ctrl-D.
    bool Read(std::string* line) {
        int count = 0;
        const char* text = el_gets(el, &count);
        if (!text || count <= 0) return false;
        line->assign(text, static_cast<size_t>(count));
        if (!line->empty() && line->back() == '\n') line->pop_back();
        Remember(*line);
        return true;
    }
    void Remember(const std::string& line) {
        if (line.empty()) return;
        ::history(hist, &event, H_ENTER, line.c_str());
        if (!historyFile.empty()) ::history(hist, &event, H_SAVE, historyFile.c_str());
    }
};

// A line typed while the kernel is busy, as the terminal hands it over
// (typed ahead, or data for `readstring`); false at the end of input.
bool ReadTypedAhead(std::string* line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line->empty();
        if (c == '\n') return true;
        *line += c;
    }
}

void Print(const std::vector<Event>& events, int* prompts) {
    for (const Event& e : events) {
        if (e.kind == Event::Text) std::fputs(e.text.c_str(), stdout);
        if (e.kind == Event::Prompt) ++*prompts;
    }
    std::fflush(stdout);
}

// Sends one typed line; returns true when it was a Logo line (the kernel
// answers it with a prompt).
bool Submit(Link& link, const std::string& line) {
    Directive d = ParseInputLine(line);
    std::string error, data;
    switch (d.kind) {
    case Directive::Bad: std::cerr << d.argument << "\n"; return false;
    case Directive::Line:
        if (d.argument.size() > kMaxLineBytes) {
            std::cerr << "not sent: the kernel reads lines of at most " << kMaxLineBytes
                      << " bytes\n";
            return false;
        }
        link.Send(EncodeLine(d.argument));
        return true;
    case Directive::Data: link.Send(EncodeData(d.argument)); return false;
    case Directive::DataFile:
        if (!ReadDataFile(d.argument, &data, &error)) {
            std::cerr << error << "\n";
            return false;
        }
        link.Send(EncodeData(data));
        return false;
    }
    return false;
}

} // namespace

int RunInteractive(Link& link, Kernel* kernel) {
    // The line editor reads characters in the terminal's encoding: without
    // the user's character type it drops every byte beyond ASCII, so a
    // Russian line could not be typed at all.
    std::setlocale(LC_CTYPE, "");
    Editor editor("ambrel-console");
    // Prompts still to come: the kernel's first, then one per Logo line sent.
    int pending = 1;
    bool quitSent = false, closed = false;
    while (!closed) {
        if (pending == 0 && !quitSent) {
            // The kernel waits: nothing arrives until a line is sent.
            std::string line;
            if (!editor.Read(&line)) {
                std::cout << "\n" << std::flush;
                link.Send(EncodeLine(".quit"));
                quitSent = true;
                continue;
            }
            Directive::Kind kind = ParseInputLine(line).kind;
            if (kind == Directive::Data || kind == Directive::DataFile) {
                // The kernel reads a line now: data would be taken for one.
                std::cerr << "not sent: data goes after the line that reads it\n";
                continue;
            }
            if (Submit(link, line)) pending++;
            continue;
        }
        pollfd p[2] = {{link.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int r = poll(p, quitSent ? 1 : 2, link.QuietDelayMs());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        int prompts = 0;
        if (r == 0) Print(link.Quiet(), &prompts);
        if (r > 0 && p[0].revents) Print(link.Receive(&closed), &prompts);
        pending = std::max(0, pending - prompts);
        if (!closed && !quitSent && r > 0 && p[1].revents) {
            std::string line;
            if (!ReadTypedAhead(&line)) {
                link.Send(EncodeLine(".quit"));
                quitSent = true;
            } else {
                editor.Remember(line);
                if (Submit(link, line)) pending++;
            }
        }
    }
    if (kernel && kernel->pid >= 0) {
        if (!WaitKernel(kernel, 2000)) StopKernel(kernel);
        if (!EndedCleanly(*kernel)) {
            std::cerr << "ambrel-console: the kernel ended with " << DescribeEnd(*kernel) << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace console
