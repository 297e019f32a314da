// Loopback sockets for the end-to-end tests, made as the console makes its
// own: a listener on a port the system picks.
#pragma once

#include "console/session.h"

#include <cstdint>
#include <string>
#include <unistd.h>

namespace e2e {

// A listening socket on 127.0.0.1 and a free port, its port number in
// `port`; -1 when the system refuses.
inline int LoopbackListener(int* port) {
    uint16_t bound = 0;
    std::string error;
    console::Socket fd = console::ListenLoopback(0, &bound, &error);
    *port = bound;
    return int(fd);
}

// A port that is free now, for a console that waits for a kernel on it.
inline int FreePort() {
    int port = 0;
    int fd = LoopbackListener(&port);
    if (fd >= 0) close(fd);
    return port;
}

} // namespace e2e
