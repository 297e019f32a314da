// The person's side of the interactive console: the terminal the lines are
// typed at and the output shown on. On POSIX it is our line editor over a
// terminal in raw mode; on Windows the console's own line editing.
#pragma once

#include "console/editor.h"
#include "console/host.h"

#include <string>
#include <string_view>
#include <vector>

namespace console {

// Takes the terminal over; false with `error` when it cannot.
bool OpenTerminal(std::string* error);
// Gives the terminal back as it was, keeping the history.
void CloseTerminal();
// The prompt shown before the line being typed; "" while the kernel is busy.
// Lines typed at it go into the history when `history` is set.
void SetTerminalPrompt(const std::string& prompt, bool history);
// Shows output (the kernel's or the console's own) without disturbing the
// line being typed.
void ShowOutput(std::string_view text);
// Waits up to `timeoutMs` (-1: for ever) for the link to become readable or
// for the person to finish something. Returns what the person did;
// `linkReadable` tells whether the link has bytes, `timedOut` whether
// nothing at all happened.
std::vector<EditorEvent> WaitForInput(Socket link, int timeoutMs, bool* linkReadable,
                                      bool* timedOut);

} // namespace console
