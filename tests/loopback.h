// Loopback sockets for the tests that play one end of a real TCP link: a
// listener on a port the system picks, as the console listens for its kernel.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {

// A listening socket on 127.0.0.1 and a free port, its port number in
// `port`; -1 when the system refuses.
inline int LoopbackListener(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// A port that is free now, for a console that waits for a kernel on it.
inline int FreePort() {
    int port = 0;
    int fd = LoopbackListener(&port);
    if (fd >= 0) close(fd);
    return port;
}

} // namespace testnet
