// The kernel's console link: one outgoing TCP connection to the console
// program. Everything the printer writes goes out on it; the top level reads
// its lines from it. With no link made, output is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devices {

// The Engine's line buffer: a line, its CR LF and a terminating zero.
constexpr size_t kLinkLineBytes = 200;

// Framing, for a console that asks for it (ours does; the console program's
// protocol.h holds the same bytes). Without it the prompt is the line "ok"
// CR LF, which printed output can look like. When the first line the kernel
// reads on a connection is kFramingRequest, the kernel answers with a framed
// prompt and frames everything after: output bytes go as they are except
// that a NUL is doubled, and the prompt (the "ok" CR LF sent just before a
// line is read) goes as NUL 'p'.
constexpr char kFramingRequest[] = "\x01"
                                   "frame\r\n";
constexpr char kFrameEscape = '\0';
constexpr char kFramePrompt = 'p';

// `.tcpinit`: starts the sockets library once; later calls do nothing.
void LinkStart();
// `.debug`: connects the link to `address` (dotted IPv4) and `port`,
// replacing any earlier link. Failures are silent: output is then dropped.
// A port outside 0..65535 names nothing to connect to and is such a failure.
void LinkConnect(const char* address, int32_t port);
bool LinkConnected();
// Closes the link and stops the sockets library (at shutdown).
void LinkClose();

// Sends the bytes, if a link is connected. Nothing is reported: a link that
// fails is closed, and later output is dropped.
void LinkSend(const char* text);
void LinkSend(const char* data, size_t n);

// Receives one line into `buffer` (of `capacity` bytes): the bytes up to and
// including the first line feed that is not the line's first byte, then a
// terminating zero. A longer line is cut to capacity - 1 bytes and the rest
// of it, up to its line feed, is read and dropped. Returns the length of the
// whole line as received, so a caller can tell a cut line.
size_t LinkReadLine(char* buffer, size_t capacity);
// Receives exactly n bytes.
void LinkReadExact(char* buffer, size_t n);
// Receives 4 bytes, read as a big-endian unsigned number.
uint32_t LinkReadInt32();
// Waits until a byte has arrived, calling `check` every few milliseconds
// meanwhile (it may raise, to stop the wait: nothing has been taken then).
void LinkAwaitBytes(void (*check)());

// The read operations wait for data without spinning. When the link is
// missing, closed by the console or broken, there is nobody left to serve:
// they call the lost-link handler, which must not return normally (it ends
// the kernel, or throws). The default closes the link and ends the process
// with exit code 0, as `.quit` does.
using LinkLostHandler = void (*)();
void SetLinkLostHandler(LinkLostHandler handler);

// Interrupts. The console asks to stop the line that runs by sending one
// urgent (out-of-band) byte: the number of lines it has sent on this
// connection, modulo 256. The timing thread calls LinkPollInterrupt at each
// of its steps; when such a byte has come, names the line being run (the
// lines read so far) and the kernel is not waiting for a line, the
// interrupt handler is called, on the timing thread. A byte for a line that
// has already ended is dropped, so a late interrupt never stops the next
// line.
using LinkInterruptHandler = void (*)();
void SetLinkInterruptHandler(LinkInterruptHandler handler);
void LinkPollInterrupt();
// Lines read on this connection (the framing request not counted).
uint32_t LinkLinesRead();

} // namespace devices
