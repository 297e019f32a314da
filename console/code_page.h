// The character set the kernel reads and writes. On Windows that is the ANSI
// code page, and text the console holds as UTF-8 (typed at the console, or a
// UTF-8 script) is converted to it; on POSIX the kernel reads the locale's
// bytes and text passes unchanged.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace console {

// Converts UTF-8 text to the kernel's character set. False when a
// character has no place in it (nothing is replaced by `?`): `error` then
// says which, for a message such as "not sent: ...".
bool ToKernelText(std::string_view utf8, std::string* out, std::string* error);

// Where batch mode prints the kernel's output: standard output, which on
// Windows shows the kernel's code page right in a console window.
std::ostream& BatchOutput();

// The console's messages on standard error read right in a console window
// on Windows (they are UTF-8); elsewhere nothing changes.
void UseConsoleForErrors();

// Standard input gives its bytes as they are (no CR LF folding, no end at
// Ctrl-Z on Windows), so a UTF-16 script can be piped in.
void UseBinaryStdin();

// The program's arguments as UTF-8 on every target (Windows gives main
// them in the ANSI code page, which loses a path outside it). The arrays
// live until the program ends.
void UseUtf8Arguments(int* argc, char*** argv);

} // namespace console
