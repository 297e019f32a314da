// On POSIX the kernel reads the locale's bytes, which is what the console
// reads from its terminal and from scripts: text passes unchanged.
#include "console/code_page.h"

#include <iostream>

namespace console {

bool ToKernelText(std::string_view utf8, std::string* out, std::string*) {
    out->assign(utf8);
    return true;
}

std::ostream& BatchOutput() {
    return std::cout;
}

void UseConsoleForErrors() {}

void UseBinaryStdin() {}

void UseUtf8Arguments(int*, char***) {}

} // namespace console
