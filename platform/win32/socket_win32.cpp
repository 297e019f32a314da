/*
 * Carries one outgoing IPv4 connection over Windows Sockets 1.1. StartSockets has to succeed
 * before the other calls work, and StopSockets ends that use. ConnectSocket waits for the
 * connection and hands back a non-blocking socket, so SendSome and ReceiveSome return at once. On
 * kSocketWouldBlock a caller can pause in WaitSocket and try again.
 */
#include "platform/socket.h"

#include <winsock.h>

namespace platform {

bool StartSockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void StopSockets() {
    WSACleanup();
}

Socket ConnectSocket(const char* address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address structure holds the port high byte first: port 80 is stored as the bytes 0x00
    // 0x50.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(address);
    if (addr.sin_addr.s_addr == INADDR_NONE) return kNoSocket;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kNoSocket;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    // Prompts and short lines go out at once.
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // A small send buffer, as on POSIX: a stopped long print is seen to stop.
    int buffer = 64 * 1024;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    u_long nonBlocking = 1;
    // Done only after connect: on a non-blocking socket connect would return before the outcome is
    // known, and the check above would take that for a failure.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<Socket>(s);
}

void CloseSocket(Socket socket) {
    if (socket != kNoSocket) closesocket(static_cast<SOCKET>(socket));
}

long SendSome(Socket socket, const void* data, size_t n) {
    // send takes an int length, so a huge n is cut to 1 GiB. The count returned may be smaller
    // still, and the caller has to send the rest itself.
    int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
    int r = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), chunk, 0);
    if (r != SOCKET_ERROR) return r;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

long ReceiveSome(Socket socket, void* data, size_t n) {
    int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
    int r = recv(static_cast<SOCKET>(socket), static_cast<char*>(data), chunk, 0);
    if (r > 0) return r;
    if (r == 0) return kSocketClosed;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

bool WaitSocket(Socket socket, bool forWrite, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(socket), &set);
    // Copied before select, which overwrites the sets it is given. On Windows this set reports
    // urgent data as well as a failed connect, so an urgent byte can also end the wait.
    fd_set failed = set;
    // The limit is split into seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &failed, &limit);
    // Only 0 means that time ran out. An error from select is -1 and also gives true, leaving the
    // next send or receive to report it.
    return r != 0;
}

bool TakeUrgentByte(Socket socket, uint8_t* byte) {
    // Urgent data shows as an exception on the socket; the socket is
    // non-blocking, so the receive never waits.
    fd_set urgent;
    FD_ZERO(&urgent);
    FD_SET(static_cast<SOCKET>(socket), &urgent);
    timeval now{0, 0};
    // The zero limit makes this a poll. Both 0 (nothing urgent) and -1 (an error) return false and
    // leave *byte untouched.
    if (select(0, nullptr, nullptr, &urgent, &now) != 1) return false;
    char c = 0;
    if (recv(static_cast<SOCKET>(socket), &c, 1, MSG_OOB) != 1) return false;
    *byte = static_cast<uint8_t>(c);
    return true;
}

} // namespace platform
