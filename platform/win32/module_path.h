// The program's own file as a path in the ANSI code page, which the kernel's
// texts and the system's ANSI calls use.
#pragma once

#include <string>

namespace platform {

// The module file name, exactly as the ANSI calls take it. When its long form
// holds a character outside the code page (a folder named in another
// script), its short form is used instead, which the ANSI calls open just
// the same. Empty when neither can be written in the code page.
std::string AnsiModulePath();

} // namespace platform
