#include "console/session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// Silence after which a held "...ok" line counts as a prompt.
constexpr int kQuietMs = 150;
// How often a wait that may also see the kernel end looks at it.
constexpr int kCheckMs = 50;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string SystemError(const char* what) {
    return std::string(what) + ": " + strerror(errno);
}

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

int ListenLoopback(uint16_t port, uint16_t* boundPort, std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = SystemError("socket");
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = SystemError("listen on 127.0.0.1");
        close(fd);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

bool StartKernel(const std::string& program, uint16_t port, Kernel* kernel, std::string* error) {
    if (access(program.c_str(), X_OK) != 0) {
        *error = SystemError(("cannot run the kernel " + program).c_str());
        return false;
    }
    std::string portText = std::to_string(port);
    pid_t pid = fork();
    if (pid < 0) {
        *error = SystemError("fork");
        return false;
    }
    if (pid == 0) {
        // The kernel reads nothing from the terminal: its console is the link.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execl(program.c_str(), program.c_str(), "127.0.0.1", portText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    kernel->pid = pid;
    kernel->ended = false;
    return true;
}

bool WaitKernel(Kernel* kernel, int timeoutMs) {
    if (kernel->pid < 0) return false;
    if (kernel->ended) return true;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(kernel->pid, &kernel->status, WNOHANG);
        if (r == kernel->pid) {
            kernel->ended = true;
            return true;
        }
        if (r < 0 || Clock::now() >= deadline) return false;
        usleep(10 * 1000);
    }
}

void StopKernel(Kernel* kernel) {
    if (kernel->pid < 0 || kernel->ended) return;
    if (WaitKernel(kernel, 0)) return;
    kill(kernel->pid, SIGTERM);
    if (WaitKernel(kernel, 1000)) return;
    kill(kernel->pid, SIGKILL);
    WaitKernel(kernel, 5000);
}

bool EndedCleanly(const Kernel& kernel) {
    return kernel.ended && WIFEXITED(kernel.status) && WEXITSTATUS(kernel.status) == 0;
}

std::string DescribeEnd(const Kernel& kernel) {
    if (!kernel.ended) return "still running";
    if (WIFEXITED(kernel.status)) {
        int code = WEXITSTATUS(kernel.status);
        if (code == 127) return "exit status 127 (it could not be started)";
        return "exit status " + std::to_string(code);
    }
    if (WIFSIGNALED(kernel.status)) {
        int sig = WTERMSIG(kernel.status);
        return "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    return "wait status " + std::to_string(kernel.status);
}

int AcceptKernel(int listenFd, int timeoutMs, Kernel* kernel, std::string* error) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = kernel && kernel->pid >= 0 ? kCheckMs : -1;
        if (timeoutMs > 0) {
            int left = MillisecondsLeft(deadline);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        pollfd p{listenFd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) {
            *error = SystemError("poll");
            return -1;
        }
        if (r > 0) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) return fd;
            if (errno != EINTR && errno != ECONNABORTED) {
                *error = SystemError("accept");
                return -1;
            }
        }
        if (kernel && WaitKernel(kernel, 0)) {
            *error = "the kernel ended before it connected (" + DescribeEnd(*kernel) + ")";
            if (EndedCleanly(*kernel))
                *error += ": its kv.ini did not connect the link to this console";
            return -1;
        }
        if (timeoutMs > 0 && Clock::now() >= deadline) {
            *error = "no kernel connected within " + std::to_string(timeoutMs / 1000) + " s";
            return -1;
        }
    }
}

Link::~Link() {
    if (fd_ >= 0) close(fd_);
}

bool Link::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::vector<Event> Link::Receive(bool* closed) {
    char buffer[4096];
    ssize_t n;
    do {
        n = recv(fd_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        *closed = true;
        return parser_.Finish();
    }
    *closed = false;
    return parser_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
}

int Link::QuietDelayMs() const {
    return parser_.HoldsText() ? kQuietMs : -1;
}

WaitResult WaitForPrompt(Link& link, int timeoutMs, std::ostream& out) {
    if (link.TakePrompt()) return WaitResult::Prompt;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int prompts = 0;
        int wait = link.QuietDelayMs();
        if (timeoutMs > 0) {
            int left = MillisecondsLeft(deadline);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        pollfd p{link.fd(), POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitResult::Closed;
        if (r == 0) {
            Print(link.Quiet(), out, &prompts);
        } else {
            bool closed = false;
            Print(link.Receive(&closed), out, &prompts);
            if (closed) return WaitResult::Closed;
        }
        link.AddPrompts(prompts);
        if (link.TakePrompt()) return WaitResult::Prompt;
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

bool CheckBatchLines(const std::vector<std::string>& lines, std::string* error) {
    for (size_t i = 0; i < lines.size(); i++) {
        std::string where = "line " + std::to_string(i + 1) + ": ";
        Directive d = ParseInputLine(lines[i]);
        if (i == 0 && (d.kind == Directive::Data || d.kind == Directive::DataFile)) {
            *error = where + "data is read by the Logo line before it, so it cannot come first";
            return false;
        }
        if (d.kind == Directive::Bad) {
            *error = where + d.argument;
            return false;
        }
        if (d.kind == Directive::Line && d.argument.size() > kMaxLineBytes) {
            *error = where + "longer than the kernel's line (" + std::to_string(kMaxLineBytes) +
                     " bytes)";
            return false;
        }
        std::string data;
        if (d.kind == Directive::DataFile && !ReadDataFile(d.argument, &data, error)) {
            *error = where + *error;
            return false;
        }
    }
    return true;
}

namespace {

// Sends one input line (Logo text or data). False when the link is gone.
bool SendInput(Link& link, const Directive& d, std::ostream& err) {
    if (d.kind == Directive::Line) return link.Send(EncodeLine(d.argument));
    std::string data = d.argument;
    std::string error;
    if (d.kind == Directive::DataFile && !ReadDataFile(d.argument, &data, &error)) {
        err << "ambrel-console: " << error << "\n";
        return true;
    }
    return link.Send(EncodeData(data));
}

// The link closed: was that a clean end?
int ClosedExitCode(Kernel* kernel, bool linesLeft, int timeoutMs, std::ostream& err) {
    if (kernel && kernel->pid >= 0) {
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
    if (linesLeft) {
        err << "ambrel-console: the kernel ended before all lines were sent\n";
        return 1;
    }
    return 0;
}

} // namespace

int RunBatch(Link& link, const std::vector<std::string>& lines, const BatchOptions& options,
             Kernel* kernel, std::ostream& out, std::ostream& err) {
    size_t next = 0;
    std::string lastLine = "(the start)";
    for (;;) {
        WaitResult w = WaitForPrompt(link, options.timeoutMs, out);
        if (w == WaitResult::Closed)
            return ClosedExitCode(kernel, next < lines.size(), options.timeoutMs, err);
        if (w == WaitResult::TimedOut) {
            err << "ambrel-console: no prompt within " << options.timeoutMs / 1000.0 << " s after "
                << lastLine << "\n";
            if (kernel) StopKernel(kernel);
            return 1;
        }
        if (next == lines.size()) break;
        // One Logo line, then the data lines that follow it: the kernel reads
        // those while it runs the line, without a prompt in between.
        bool sentLine = false;
        while (next < lines.size()) {
            Directive d = ParseInputLine(lines[next]);
            if (d.kind == Directive::Line && sentLine) break;
            if (options.echo) out << "> " << lines[next] << "\n" << std::flush;
            if (d.kind == Directive::Line) {
                sentLine = true;
                lastLine = "\"" + lines[next] + "\"";
            }
            next++;
            if (!SendInput(link, d, err))
                return ClosedExitCode(kernel, true, options.timeoutMs, err);
        }
    }
    // Every line had its prompt: end the kernel as Ctrl-D does.
    link.Send(EncodeLine(".quit"));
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
