// What the console asks of the operating system: the loopback socket it
// listens on, the link, the kernel process and the program's folder. The
// POSIX and Win32 halves (host_posix.cpp, host_win32.cpp) implement it, so
// the protocol and session code above is the same on every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

using Socket = intptr_t;
constexpr Socket kNoSocket = -1;

// Starts the sockets library where the system has one; false with `error`.
bool StartNetwork(std::string* error);
void CloseSocket(Socket s);
// Accepts a connection that waits on `listener`. kNoSocket with `error`
// empty when none was there after all; with `error` set when accepting
// failed.
Socket AcceptConnection(Socket listener, std::string* error);
// Sends every byte, waiting while the socket is full; false when the link is
// broken.
bool SendAll(Socket s, std::string_view bytes);
// Sends one urgent (out-of-band) byte; false when the link is broken.
bool SendUrgentByte(Socket s, uint8_t byte);
// Receives what has arrived: a byte count, 0 when the peer closed the link,
// -1 when the receive failed.
long ReceiveSome(Socket s, char* buffer, size_t size);
// Waits up to `timeoutMs` (-1: for ever) for `s` to be readable: 1 when it
// is, 0 at the time-out, -1 when the wait failed.
int WaitReadable(Socket s, int timeoutMs);

// Batch mode: Ctrl-C (SIGINT, or the console's Ctrl-C event on Windows)
// no longer ends the console; it is noted, and TakeInterruptSignal tells
// whether one came since the last call.
void CatchInterruptSignal();
bool TakeInterruptSignal();

// A new empty file for `\edit` in the temporary folder; false with `error`.
bool MakeEditFile(std::string* path, std::string* error);
// Runs the person's editor on `path` and waits for it: $VISUAL, else
// $EDITOR, else vi (Notepad on Windows). False with `error` when it could not
// be run or failed.
bool RunEditor(const std::string& path, std::string* error);

// True when standard input is a terminal (a console on Windows).
bool StdinIsTerminal();
// Standard output takes bytes as they are (no CR added on Windows), so batch
// output is the same on every target.
void UseBinaryStdout();
// The folder of the running program, and the kernel's file beside it.
std::string ProgramFolder();
std::string KernelBeside(const std::string& folder);

} // namespace console
