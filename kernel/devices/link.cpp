#include "kernel/devices/link.h"

#include "platform/socket.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace devices {

namespace {

// Received bytes not yet taken by a read: a line and the data after it can
// arrive in one receive, and the data must stay for `readstring`.
constexpr size_t kReceiveBytes = 256;

struct LinkState {
    bool started = false;
    platform::Socket socket = platform::kNoSocket;
    char received[kReceiveBytes];
    size_t start = 0, end = 0; // unread bytes are received[start..end)
    LinkLostHandler lost = nullptr;
    bool framed = false;     // the console asked for framing on this connection
    bool promptHeld = false; // framed: an "ok" CR LF waits to be sent as prompt or text
};
LinkState link;

// What the timing thread shares with the Engine's thread. Only the Engine's
// thread changes the socket, always under the mutex; the timing thread uses
// it under the mutex too, so it never sees a socket being closed.
struct InterruptState {
    std::mutex mutex;
    uint32_t linesRead = 0;
    bool waitingForLine = false;
    LinkInterruptHandler handler = nullptr;
};
InterruptState interrupts;

// A wait that wakes now and then, so that a wait that ends without the
// socket being ready costs nothing.
constexpr int kWaitSliceMs = 1000;

void SetSocket(platform::Socket socket) {
    std::lock_guard<std::mutex> guard(interrupts.mutex);
    platform::CloseSocket(link.socket);
    link.socket = socket;
    link.start = link.end = 0;
    link.framed = false;
    link.promptHeld = false;
    interrupts.linesRead = 0;
    interrupts.waitingForLine = false;
}

void DefaultLinkLost() {
    LinkClose();
    std::exit(0);
}

[[noreturn]] void LinkLost() {
    SetSocket(platform::kNoSocket);
    (link.lost ? link.lost : DefaultLinkLost)();
    std::abort(); // a handler must not return
}

// Sends every byte, waiting while the console is slow to read, so that no
// output is lost.
void SendRaw(const char* data, size_t n) {
    while (n > 0 && link.socket != platform::kNoSocket) {
        long sent = platform::SendSome(link.socket, data, n);
        if (sent > 0) {
            data += sent;
            n -= static_cast<size_t>(sent);
        } else if (sent == platform::kSocketWouldBlock) {
            platform::WaitSocket(link.socket, true, kWaitSliceMs);
        } else {
            // The console has gone; the next read finds that out too.
            SetSocket(platform::kNoSocket);
        }
    }
}

// Framed output: each NUL goes doubled.
void SendEscaped(const char* data, size_t n) {
    while (n > 0) {
        const void* nul = std::memchr(data, kFrameEscape, n);
        size_t plain = nul ? size_t(static_cast<const char*>(nul) - data) + 1 : n;
        SendRaw(data, plain);
        if (nul) SendRaw(&kFrameEscape, 1);
        data += plain;
        n -= plain;
    }
}

// An "ok" CR LF that was not followed by a line read was output after all.
void ReleaseHeldPrompt() {
    if (!link.promptHeld) return;
    link.promptHeld = false;
    SendEscaped("ok\r\n", 4);
}

void SendPromptFrame() {
    link.promptHeld = false;
    const char frame[2] = {kFrameEscape, kFramePrompt};
    SendRaw(frame, 2);
}

// Receives more bytes into the empty buffer, waiting until some arrive.
void Fill() {
    ReleaseHeldPrompt(); // the console sees all output before the kernel waits
    if (link.socket == platform::kNoSocket) LinkLost();
    link.start = link.end = 0;
    for (;;) {
        // A receive that reaches the urgent byte's place in the stream passes
        // it and it is gone: this thread takes it first whenever it reads.
        LinkPollInterrupt();
        long n = platform::ReceiveSome(link.socket, link.received, kReceiveBytes);
        if (n > 0) {
            link.end = static_cast<size_t>(n);
            return;
        }
        if (n != platform::kSocketWouldBlock) LinkLost();
        platform::WaitSocket(link.socket, false, kWaitSliceMs);
    }
}

void SetWaitingForLine(bool waiting) {
    std::lock_guard<std::mutex> guard(interrupts.mutex);
    interrupts.waitingForLine = waiting;
    if (!waiting) interrupts.linesRead++;
}

// Receives one line as LinkReadLine describes.
size_t ReceiveLine(char* buffer, size_t capacity) {
    size_t length = 0;
    for (;;) {
        while (link.start < link.end) {
            char c = link.received[link.start++];
            if (length + 1 < capacity) buffer[length] = c;
            length++;
            if (c == '\n' && length >= 2) {
                buffer[length < capacity ? length : capacity - 1] = '\0';
                return length;
            }
        }
        Fill();
    }
}

bool IsFramingRequest(const char* line, size_t length) {
    return length == sizeof kFramingRequest - 1 && std::memcmp(line, kFramingRequest, length) == 0;
}

} // namespace

void LinkStart() {
    if (!link.started) link.started = platform::StartSockets();
}

void LinkConnect(const char* address, int32_t port) {
    if (!link.started) return;
    SetSocket(platform::kNoSocket);
    if (port >= 0 && port <= 65535) SetSocket(platform::ConnectSocket(address, uint16_t(port)));
}

bool LinkConnected() {
    return link.socket != platform::kNoSocket;
}

void LinkClose() {
    SetSocket(platform::kNoSocket);
    if (link.started) platform::StopSockets();
    link.started = false;
}

void LinkSend(const char* text) {
    LinkSend(text, strlen(text));
}

void LinkSend(const char* data, size_t n) {
    if (!link.started) return;
    if (!link.framed) {
        SendRaw(data, n);
        return;
    }
    ReleaseHeldPrompt();
    // The prompt loops send "ok" CR LF in one piece and then read a line:
    // held here, it becomes the prompt frame if a line read comes next.
    if (n == 4 && std::memcmp(data, "ok\r\n", 4) == 0) {
        link.promptHeld = true;
        return;
    }
    SendEscaped(data, n);
}

size_t LinkReadLine(char* buffer, size_t capacity) {
    if (link.promptHeld) SendPromptFrame();
    SetWaitingForLine(true);
    for (;;) {
        size_t length = ReceiveLine(buffer, capacity);
        bool first = !link.framed && interrupts.linesRead == 0;
        if (first && IsFramingRequest(buffer, length)) {
            link.framed = true;
            SendPromptFrame();
            continue;
        }
        SetWaitingForLine(false);
        return length;
    }
}

void LinkReadExact(char* buffer, size_t n) {
    while (n > 0) {
        if (link.start == link.end) Fill();
        size_t take = link.end - link.start < n ? link.end - link.start : n;
        memcpy(buffer, link.received + link.start, take);
        link.start += take;
        buffer += take;
        n -= take;
    }
}

void LinkAwaitBytes(void (*check)()) {
    constexpr int kCheckMs = 20;
    ReleaseHeldPrompt();
    while (link.start == link.end && link.socket != platform::kNoSocket) {
        LinkPollInterrupt(); // as in Fill
        long n = platform::ReceiveSome(link.socket, link.received, kReceiveBytes);
        if (n > 0) {
            link.start = 0;
            link.end = static_cast<size_t>(n);
            return;
        }
        if (n != platform::kSocketWouldBlock) LinkLost();
        platform::WaitSocket(link.socket, false, kCheckMs);
        check();
    }
}

uint32_t LinkReadInt32() {
    unsigned char b[4];
    LinkReadExact(reinterpret_cast<char*>(b), 4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void SetLinkLostHandler(LinkLostHandler handler) {
    link.lost = handler;
}

void SetLinkInterruptHandler(LinkInterruptHandler handler) {
    std::lock_guard<std::mutex> guard(interrupts.mutex);
    interrupts.handler = handler;
}

void LinkPollInterrupt() {
    std::lock_guard<std::mutex> guard(interrupts.mutex);
    uint8_t line = 0;
    if (link.socket == platform::kNoSocket || !platform::TakeUrgentByte(link.socket, &line)) return;
    if (interrupts.waitingForLine || line != uint8_t(interrupts.linesRead)) return;
    if (interrupts.handler) interrupts.handler();
}

uint32_t LinkLinesRead() {
    std::lock_guard<std::mutex> guard(interrupts.mutex);
    return interrupts.linesRead;
}

} // namespace devices
