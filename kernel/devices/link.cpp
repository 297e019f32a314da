#include "kernel/devices/link.h"

#include "platform/socket.h"

#include <cstdlib>
#include <cstring>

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
};
LinkState link;

// A wait that wakes now and then, so that a wait that ends without the
// socket being ready costs nothing.
constexpr int kWaitSliceMs = 1000;

void DefaultLinkLost() {
    LinkClose();
    std::exit(0);
}

[[noreturn]] void LinkLost() {
    platform::CloseSocket(link.socket);
    link.socket = platform::kNoSocket;
    link.start = link.end = 0;
    (link.lost ? link.lost : DefaultLinkLost)();
    std::abort(); // a handler must not return
}

// Receives more bytes into the empty buffer, waiting until some arrive.
void Fill() {
    if (link.socket == platform::kNoSocket) LinkLost();
    link.start = link.end = 0;
    for (;;) {
        long n = platform::ReceiveSome(link.socket, link.received, kReceiveBytes);
        if (n > 0) {
            link.end = static_cast<size_t>(n);
            return;
        }
        if (n != platform::kSocketWouldBlock) LinkLost();
        platform::WaitSocket(link.socket, false, kWaitSliceMs);
    }
}

} // namespace

void LinkStart() {
    if (!link.started) link.started = platform::StartSockets();
}

void LinkConnect(const char* address, int32_t port) {
    if (!link.started) return;
    platform::CloseSocket(link.socket);
    link.socket = platform::kNoSocket;
    link.start = link.end = 0;
    if (port >= 0 && port <= 65535) link.socket = platform::ConnectSocket(address, uint16_t(port));
}

bool LinkConnected() {
    return link.socket != platform::kNoSocket;
}

void LinkClose() {
    platform::CloseSocket(link.socket);
    link.socket = platform::kNoSocket;
    link.start = link.end = 0;
    if (link.started) platform::StopSockets();
    link.started = false;
}

void LinkSend(const char* text) {
    LinkSend(text, strlen(text));
}

void LinkSend(const char* data, size_t n) {
    if (!link.started) return;
    // The socket is non-blocking: wait while the console is slow to read,
    // so that no output is lost.
    while (n > 0 && link.socket != platform::kNoSocket) {
        long sent = platform::SendSome(link.socket, data, n);
        if (sent > 0) {
            data += sent;
            n -= static_cast<size_t>(sent);
        } else if (sent == platform::kSocketWouldBlock) {
            platform::WaitSocket(link.socket, true, kWaitSliceMs);
        } else {
            // The console has gone; the next read finds that out too.
            platform::CloseSocket(link.socket);
            link.socket = platform::kNoSocket;
        }
    }
}

size_t LinkReadLine(char* buffer, size_t capacity) {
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

uint32_t LinkReadInt32() {
    unsigned char b[4];
    LinkReadExact(reinterpret_cast<char*>(b), 4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void SetLinkLostHandler(LinkLostHandler handler) {
    link.lost = handler;
}

} // namespace devices
