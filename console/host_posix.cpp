// The console's operating-system needs on POSIX: BSD sockets, fork and exec
// for the kernel, and the program's folder from /proc.
#include "console/host.h"
#include "console/session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so it must run before any cleanup that can change errno; ListenLoopback
// builds its message before it closes the socket.
std::string SystemError(const std::string& what) {
    return what + ": " + strerror(errno);
}

volatile sig_atomic_t InterruptSignalled = 0;

// Only sets a flag, since little else is allowed inside a signal handler; TakeInterruptSignal
// picks it up later from ordinary code.
void NoteInterruptSignal(int) {
    InterruptSignalled = 1;
}

} // namespace

void CatchInterruptSignal() {
    struct sigaction action {};
    // sa_flags stays zero, without SA_RESTART, so a blocking call cut short by Ctrl-C fails with
    // EINTR. The loops below that retry on EINTR depend on knowing this.
    action.sa_handler = NoteInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// Reading clears the flag, so several Ctrl-C presses between two calls count as one.
bool TakeInterruptSignal() {
    if (!InterruptSignalled) return false;
    InterruptSignalled = 0;
    return true;
}

bool StartNetwork(std::string*) {
    return true;
}

void CloseSocket(Socket s) {
    if (s >= 0) close(static_cast<int>(s));
}

// send may take only part of the bytes, so the loop drops what was taken and goes on. After a
// false return, some leading bytes may already have gone out.
bool SendAll(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed link into an error return; without it SIGPIPE
        // would end the console.
        ssize_t n = send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool SendUrgentByte(Socket s, uint8_t byte) {
    ssize_t n;
    do {
        n = send(static_cast<int>(s), &byte, 1, MSG_OOB | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

// Returns the number of bytes read, 0 once the other side has closed the stream, or -1 on an
// error.
long ReceiveSome(Socket s, char* buffer, size_t size) {
    ssize_t n;
    do {
        n = recv(static_cast<int>(s), buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

// Returns 1 when a read would not block, 0 on timeout and -1 on failure. A hang-up also gives 1,
// so the next receive finds the close. A negative timeout waits without limit.
int WaitReadable(Socket s, int timeoutMs) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    // An interrupted wait looks like a timeout, which gives the caller a chance to notice Ctrl-C
    // instead of waiting on.
    if (r < 0 && errno == EINTR) return 0;
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool MakeEditFile(std::string* path, std::string* error) {
    const char* folder = getenv("TMPDIR");
    std::string pattern =
        std::string(folder && *folder ? folder : "/tmp") + "/ambrel-edit-XXXXXX.lgo";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of ".lgo": mkstemps fills in the six X's before that suffix and writes
    // the name back into the buffer, which is why a writable, terminated copy is needed.
    int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        *error = SystemError("cannot make a file to edit in");
        return false;
    }
    // Only the descriptor goes; the empty file stays, reserving the name, and the caller has to
    // remove it.
    close(fd);
    path->assign(name.data());
    return true;
}

bool RunEditor(const std::string& path, std::string* error) {
    pid_t pid = fork();
    if (pid < 0) {
        *error = SystemError("fork");
        return false;
    }
    if (pid == 0) {
        // The editor's command is the person's own setting and may carry
        // options; the file name goes as an argument, never into the command.
        execl("/bin/sh", "sh", "-c", "exec ${VISUAL:-${EDITOR:-vi}} \"$1\"", "sh", path.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and stdio flushing that
        // belong to the parent's copy of the process.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = "the editor ended with " + (WIFEXITED(status)
                                             ? "exit status " + std::to_string(WEXITSTATUS(status))
                                             : std::string("a signal"));
    return false;
}

bool StdinIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

void UseBinaryStdout() {}

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink adds no terminator, so the length must come from n.
    std::string s(path, static_cast<size_t>(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string KernelBeside(const std::string& folder) {
    return folder + "/ambrel";
}

Socket ListenLoopback(uint16_t port, uint16_t* boundPort, std::string* error) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = SystemError("socket");
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A small receive window (the link inherits it): output that a stopped
    // line had already sent, and that is still to be shown, stays small, so
    // "Stopped." comes soon after Ctrl-C even during a long print.
    int window = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free port, and getsockname overwrites addr with the real one
    // for boundPort.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = SystemError("listen on 127.0.0.1");
        close(fd);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

// True means only that the fork worked. If exec then fails, the child ends with 127, which shows
// up later through WaitKernel and DescribeEnd.
bool StartKernel(const std::string& program, uint16_t port, Kernel* kernel, std::string* error) {
    if (access(program.c_str(), X_OK) != 0) {
        *error = SystemError("cannot run the kernel " + program);
        return false;
    }
    std::string portText = std::to_string(port);
    CloseSocket(kernel->errors);
    kernel->errors = -1;
    int errors[2] = {-1, -1};
    // A failed pipe does not stop the start: both ends stay -1 and the kernel writes to the
    // console's own standard error.
    if (kernel->captureErrors && pipe2(errors, O_CLOEXEC) != 0) errors[0] = errors[1] = -1;
    pid_t pid = fork();
    if (pid < 0) {
        *error = SystemError("fork");
        if (errors[0] >= 0) close(errors[0]), close(errors[1]);
        return false;
    }
    if (pid == 0) {
        // The duplicate made by dup2 does not carry close-on-exec, so standard error survives exec
        // while both original pipe ends close.
        if (errors[1] >= 0) dup2(errors[1], STDERR_FILENO);
        // The kernel reads nothing from the terminal: its console is the link.
        // Its own process group keeps the terminal's Ctrl-C away from it; the
        // console decides what Ctrl-C does.
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execl(program.c_str(), program.c_str(), "127.0.0.1", portText.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (errors[0] >= 0) {
        // While the console held a write end, the pipe would never report its end, and
        // TakeKernelErrors could not tell that the kernel had gone.
        close(errors[1]);
        // Non-blocking, so TakeKernelErrors can drain what is there and return at once.
        fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
        kernel->errors = errors[0];
    }
    kernel->pid = pid;
    kernel->ended = false;
    kernel->status = 0;
    return true;
}

std::string TakeKernelErrors(Kernel* kernel) {
    std::string text;
    while (kernel->errors >= 0) {
        char buffer[4096];
        ssize_t n = read(static_cast<int>(kernel->errors), buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        close(static_cast<int>(kernel->errors)); // the kernel and its children have ended
        kernel->errors = -1;
    }
    return text;
}

// Polls until the kernel is reaped or the time is up; a timeout of 0 checks exactly once. The
// result is kept in ended and status, because a reaped process cannot be waited for again.
bool WaitKernel(Kernel* kernel, int timeoutMs) {
    if (kernel->pid < 0) return false;
    if (kernel->ended) return true;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = waitpid(static_cast<pid_t>(kernel->pid), &kernel->status, WNOHANG);
        if (r == kernel->pid) {
            kernel->ended = true;
            return true;
        }
        if (r < 0 || Clock::now() >= deadline) return false;
        usleep(10 * 1000);
    }
}

// Escalates: SIGTERM with up to 1 second to end, then SIGKILL with up to 5 more. The first
// WaitKernel reaps a kernel that has already ended, so no signal goes to it.
void StopKernel(Kernel* kernel) {
    if (kernel->pid < 0 || kernel->ended) return;
    if (WaitKernel(kernel, 0)) return;
    kill(static_cast<pid_t>(kernel->pid), SIGTERM);
    if (WaitKernel(kernel, 1000)) return;
    kill(static_cast<pid_t>(kernel->pid), SIGKILL);
    WaitKernel(kernel, 5000);
}

bool EndedCleanly(const Kernel& kernel) {
    // ended must be tested first: StartKernel sets status to 0, which would otherwise read as a
    // clean exit while the kernel still runs.
    return kernel.ended && WIFEXITED(kernel.status) && WEXITSTATUS(kernel.status) == 0;
}

std::string DescribeEnd(const Kernel& kernel) {
    if (!kernel.ended) return "still running";
    if (WIFEXITED(kernel.status)) {
        int code = WEXITSTATUS(kernel.status);
        // StartKernel's child uses this code when exec fails.
        if (code == 127) return "exit status 127 (it could not be started)";
        return "exit status " + std::to_string(code);
    }
    if (WIFSIGNALED(kernel.status)) {
        int sig = WTERMSIG(kernel.status);
        return "signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    return "wait status " + std::to_string(kernel.status);
}

Socket AcceptConnection(Socket listener, std::string* error) {
    // Close-on-exec keeps the accepted link out of programs started later, such as the editor or a
    // fresh kernel.
    int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // kNoSocket with an empty error marks a passing condition, such as a connection dropped before
    // it was accepted; text in error marks a real failure.
    error->clear();
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) *error = SystemError("accept");
    return kNoSocket;
}

} // namespace console
