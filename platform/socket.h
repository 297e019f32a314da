// One outgoing IPv4 stream connection, behind the platform interface: BSD
// sockets on POSIX, Windows Sockets 1.1 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// Results of SendSome and ReceiveSome besides a byte count.
constexpr long kSocketClosed = 0;      // ReceiveSome: the peer closed the connection
constexpr long kSocketFailed = -1;     // the connection is broken
constexpr long kSocketWouldBlock = -2; // nothing can move now

// Starts the sockets library (Windows Sockets 1.1); true when it is usable.
bool StartSockets();
void StopSockets();

// Connects a stream socket to `address` (dotted IPv4 text) and `port`, then
// makes it non-blocking. kNoSocket when the address is not dotted IPv4 or the
// connection fails.
Socket ConnectSocket(const char* address, uint16_t port);
void CloseSocket(Socket socket);

// Sends up to n bytes: the count sent, kSocketWouldBlock or kSocketFailed.
long SendSome(Socket socket, const void* data, size_t n);
// Receives up to n bytes: the count received, kSocketClosed,
// kSocketWouldBlock or kSocketFailed.
long ReceiveSome(Socket socket, void* data, size_t n);
// Waits up to `timeoutMs` until the socket can be read (or written), or has
// failed; false when the time ran out.
bool WaitSocket(Socket socket, bool forWrite, int timeoutMs);
// Takes the urgent (out-of-band) byte that has arrived on the socket, if
// one has: true with `byte` set. Never waits; the normal stream is left as
// it is.
bool TakeUrgentByte(Socket socket, uint8_t* byte);

} // namespace platform
