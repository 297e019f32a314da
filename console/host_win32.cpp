// The console's operating-system needs on Windows: Windows Sockets, the
// kernel started with CreateProcess, and the program's folder from its module.
// Paths are UTF-8 inside the console and go to the system's wide calls, so a
// folder whose name is outside the ANSI code page works too.
#include "console/host.h"
#include "console/session.h"

#include <winsock2.h> // and windows.h, which must come after it

#include "console/wide_win32.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace console {

namespace {

// The code must be read before another socket call replaces it, so callers build this message
// before they close the failed socket.
std::string SocketError(const std::string& what) {
    return what + ": socket error " + std::to_string(WSAGetLastError());
}

std::string SystemError(const std::string& what) {
    // Taken first, because the calls below may set a new last error.
    DWORD code = GetLastError();
    char text[256] = "";
    // System messages can hold placeholders such as %1. Without the ignore flag FormatMessageA
    // would look for arguments to fill them, and none are passed.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message = text;
    // System messages end in a line break, which would split the one-line report the callers
    // print.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    // A code with no system text leaves `text` at its initial empty string, so the number is
    // reported instead.
    if (message.empty()) message = "error " + std::to_string(code);
    return what + ": " + message;
}

SOCKET Native(Socket s) {
    return static_cast<SOCKET>(s);
}

// Windows reports a crash as an exit code that is an exception number.
bool IsExceptionCode(int status) {
    // Both top bits must be set. An access violation, 0xC0000005, passes; an ordinary exit status
    // such as 1 has neither bit and does not.
    return (static_cast<uint32_t>(status) & 0xC0000000u) == 0xC0000000u;
}

} // namespace

namespace {

volatile LONG InterruptSignalled = 0;

BOOL WINAPI NoteInterruptEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&InterruptSignalled, 1);
    return TRUE;
}

} // namespace

bool MakeEditFile(std::string* path, std::string* error) {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH || GetTempFileNameA(folder, "amb", 0, name) == 0) {
        *error = "cannot make a file to edit in";
        return false;
    }
    path->assign(name);
    return true;
}

bool RunEditor(const std::string& path, std::string* error) {
    const char* editor = getenv("VISUAL");
    if (!editor || !*editor) editor = getenv("EDITOR");
    std::string command =
        std::string(editor && *editor ? editor : "notepad.exe") + " \"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        *error = "cannot start the editor: " + command;
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (code == 0) return true;
    *error = "the editor ended with exit code " + std::to_string(code);
    return false;
}

// Reads what the pipe holds without waiting: PeekNamedPipe says how much is
// there, so ReadFile never blocks the console. The pipe breaks once the
// kernel (and whatever inherited its end) has ended; it is closed then.
std::string TakeKernelErrors(Kernel* kernel) {
    std::string text;
    while (kernel->errors >= 0) {
        HANDLE pipe = reinterpret_cast<HANDLE>(kernel->errors);
        DWORD available = 0, n = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            CloseHandle(pipe);
            kernel->errors = -1;
            break;
        }
        if (available == 0) break;
        char buffer[4096];
        DWORD want = available < sizeof buffer ? available : DWORD(sizeof buffer);
        if (!ReadFile(pipe, buffer, want, &n, nullptr) || n == 0) continue; // Peek tells why
        text.append(buffer, n);
    }
    return text;
}

void CatchInterruptSignal() {
    SetConsoleCtrlHandler(NoteInterruptEvent, TRUE);
}

bool TakeInterruptSignal() {
    return InterlockedExchange(&InterruptSignalled, 0) != 0;
}

bool StartNetwork(std::string* error) {
    WSADATA data;
    // This has to succeed before the other socket calls here can work. WSAStartup returns its
    // error directly, so SocketError would have nothing to read.
    if (WSAStartup(MAKEWORD(2, 2), &data) == 0) return true;
    *error = "the sockets library could not be started";
    return false;
}

void CloseSocket(Socket s) {
    if (s != kNoSocket) closesocket(Native(s));
}

bool SendAll(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
        // The cap keeps the size within the int that send takes. If each call accepts all it is
        // offered, 150000 bytes go out as 65536, 65536 and 18928.
        int chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<int>(bytes.size());
        int n = send(Native(s), bytes.data(), chunk, 0);
        if (n <= 0) return false;
        // send may take fewer bytes than offered; the loop offers the rest again.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool SendUrgentByte(Socket s, uint8_t byte) {
    char c = static_cast<char>(byte);
    return send(Native(s), &c, 1, MSG_OOB) == 1;
}

long ReceiveSome(Socket s, char* buffer, size_t size) {
    int n = recv(Native(s), buffer, static_cast<int>(size), 0);
    // Zero passes through unchanged and means that the peer closed the connection in order; a
    // failure is -1.
    return n < 0 ? -1 : n;
}

int WaitReadable(Socket s, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Native(s), &set);
    // 1500 ms becomes 1 second and 500000 microseconds. A negative time-out never uses this value:
    // select then gets a null pointer and waits without limit.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = select(0, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    return r == SOCKET_ERROR ? -1 : (r > 0 ? 1 : 0);
}

Socket AcceptConnection(Socket listener, std::string* error) {
    SOCKET s = accept(Native(listener), nullptr, nullptr);
    error->clear();
    if (s != INVALID_SOCKET) return static_cast<Socket>(s);
    int code = WSAGetLastError();
    // These codes mean that there is no connection to take at the moment. They leave `error`
    // empty, so a caller can tell "try again" from a real failure, although both return kNoSocket.
    if (code != WSAEWOULDBLOCK && code != WSAECONNRESET && code != WSAEINTR)
        *error = SocketError("accept");
    return kNoSocket;
}

bool StdinIsTerminal() {
    DWORD mode = 0;
    // The call succeeds only for a console handle, so a redirected file or pipe gives false.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void UseBinaryStdout() {
    // Text already buffered must leave under the old mode. After the switch a line feed is written
    // as it is, no longer as CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return ".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2); // a long path: a larger buffer
    }
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "."
                                       : Narrow(std::wstring_view(path).substr(0, slash), CP_UTF8);
}

std::string KernelBeside(const std::string& folder) {
    return folder + "\\ambrel.exe";
}

Socket ListenLoopback(uint16_t port, uint16_t* boundPort, std::string* error) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        *error = SocketError("socket");
        return kNoSocket;
    }
    // A small receive window, inherited by the link, as on POSIX: output a
    // stopped line had already sent stays small.
    int window = 64 * 1024;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = SocketError("listen on 127.0.0.1");
        closesocket(s);
        return kNoSocket;
    }
    // The kernel started later must not inherit the listening socket.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    *boundPort = ntohs(addr.sin_port);
    return static_cast<Socket>(s);
}

namespace {

// The kernel's standard handles when its standard error is captured: input
// from NUL, output and error into a pipe that the console reads (the kernel
// is a program without a console, so both would otherwise go nowhere). Only
// the three ends the kernel gets are inheritable, and only they are handed
// to it (the attribute list), so no other handle of the console leaks into
// the kernel and the pipe breaks when the kernel ends.
struct KernelStdio {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE read = nullptr;                 // the console's end
    HANDLE write = nullptr;                // the kernel's end, for its output and error
    HANDLE handed[2] = {nullptr, nullptr}; // what the attribute list names
    std::vector<char> attributes;

    ~KernelStdio() {
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
        if (!attributes.empty()) DeleteProcThreadAttributeList(List());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST List() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    }

    bool Make(STARTUPINFOEXW* startup) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
        if (input == INVALID_HANDLE_VALUE || !CreatePipe(&read, &write, nullptr, 64 * 1024) ||
            !SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return false;
        handed[0] = input;
        handed[1] = write;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) {
            attributes.clear();
            return false;
        }
        if (!UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                       sizeof handed, nullptr, nullptr))
            return false;
        startup->StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup->StartupInfo.hStdInput = input;
        startup->StartupInfo.hStdOutput = write;
        startup->StartupInfo.hStdError = write;
        startup->lpAttributeList = List();
        return true;
    }
    // The console keeps the read end; its copy of the kernel's end goes, so
    // that the pipe breaks when the kernel ends.
    intptr_t TakeReadEnd() {
        HANDLE end = read;
        read = nullptr;
        return reinterpret_cast<intptr_t>(end);
    }
};

} // namespace

bool StartKernel(const std::string& program, uint16_t port, Kernel* kernel, std::string* error) {
    std::wstring file = Wide(program, CP_UTF8);
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = SystemError("cannot run the kernel " + program);
        return false;
    }
    if (kernel->errors >= 0) CloseHandle(reinterpret_cast<HANDLE>(kernel->errors));
    kernel->errors = -1;
    std::wstring commandLine = L"\"" + file + L"\" 127.0.0.1 " + std::to_wstring(port);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    KernelStdio stdio;
    bool capture = kernel->captureErrors;
    if (capture && !stdio.Make(&startup)) {
        *error = SystemError("cannot make a pipe for the kernel's standard error");
        return false;
    }
    if (capture) startup.StartupInfo.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A process group of its own keeps the console's Ctrl-C away from the
    // kernel; the console decides what Ctrl-C does.
    DWORD flags = CREATE_NEW_PROCESS_GROUP | (capture ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, capture, flags, nullptr,
                        nullptr, &startup.StartupInfo, &process)) {
        *error = SystemError("cannot run the kernel " + program);
        return false;
    }
    CloseHandle(process.hThread);
    if (capture) kernel->errors = stdio.TakeReadEnd();
    kernel->pid = static_cast<intptr_t>(process.dwProcessId);
    kernel->handle = reinterpret_cast<intptr_t>(process.hProcess);
    kernel->ended = false;
    kernel->status = 0;
    return true;
}

bool WaitKernel(Kernel* kernel, int timeoutMs) {
    if (kernel->pid < 0) return false;
    // The handle is already closed once `ended` is set, so later calls must answer from the flag.
    if (kernel->ended) return true;
    HANDLE process = reinterpret_cast<HANDLE>(kernel->handle);
    // A time-out of 0 only asks whether the process has ended. On false the handle stays open for
    // the next call.
    if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    kernel->handle = 0;
    kernel->status = static_cast<int>(code);
    kernel->ended = true;
    return true;
}

void StopKernel(Kernel* kernel) {
    if (kernel->pid < 0 || kernel->ended) return;
    // A kernel that has already ended keeps its own exit status, which DescribeEnd and
    // EndedCleanly read.
    if (WaitKernel(kernel, 0)) return;
    // A kernel has no window to send a close request to: end it.
    TerminateProcess(reinterpret_cast<HANDLE>(kernel->handle), 1);
    // TerminateProcess returns before the process is gone; this wait collects the status and
    // closes the handle.
    WaitKernel(kernel, 5000);
}

bool EndedCleanly(const Kernel& kernel) {
    return kernel.ended && kernel.status == 0;
}

std::string DescribeEnd(const Kernel& kernel) {
    if (!kernel.ended) return "still running";
    if (IsExceptionCode(kernel.status)) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08X", static_cast<unsigned>(kernel.status));
        return text;
    }
    return "exit status " + std::to_string(kernel.status);
}

} // namespace console
