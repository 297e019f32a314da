#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

bool StartSockets() {
    return true;
}
void StopSockets() {}

Socket ConnectSocket(const char* address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) return kNoSocket;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kNoSocket;
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return kNoSocket;
    }
    // Prompts and short lines go out at once.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A small send buffer: what a line has printed but the console has not
    // yet taken stays small, so a line stopped in a long print is seen to
    // stop at once, not after megabytes already on their way.
    int buffer = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void CloseSocket(Socket socket) {
    if (socket != kNoSocket) close(static_cast<int>(socket));
}

long SendSome(Socket socket, const void* data, size_t n) {
    ssize_t r;
    do {
        // MSG_NOSIGNAL turns a send on a closed connection into an EPIPE error, so kSocketFailed,
        // where SIGPIPE would by default end the process.
        r = send(static_cast<int>(socket), data, n, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

long ReceiveSome(Socket socket, void* data, size_t n) {
    ssize_t r;
    do {
        r = recv(static_cast<int>(socket), data, n, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0) return static_cast<long>(r);
    // Asking for 0 bytes can also give 0, so n must be at least 1 for this to mean a close.
    if (r == 0) return kSocketClosed;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kSocketWouldBlock : kSocketFailed;
}

bool WaitSocket(Socket socket, bool forWrite, int timeoutMs) {
    pollfd p{static_cast<int>(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // A negative timeout waits without limit.
    int r = poll(&p, 1, timeoutMs);
    return r != 0; // ready, failed, or interrupted: the caller tries the socket
}

bool TakeUrgentByte(Socket socket, uint8_t* byte) {
    // Without urgent data the receive fails at once (EINVAL or EAGAIN).
    ssize_t r;
    do {
        r = recv(static_cast<int>(socket), byte, 1, MSG_OOB | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return r == 1;
}

} // namespace platform
