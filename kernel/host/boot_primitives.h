// What the boot line and the default kv.ini need of the host: `file?`,
// `filetostring`, `bootprefix`, `getmainargs` and `.quit`.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The program file's folder with its trailing separator.
extern std::string BootPrefix;
// The words kept from the program entry: 0 the instance handle, 1 the
// previous instance, 2 the address of the command line, 3 the show state.
extern intptr_t MainArgs[4];

// Computes BootPrefix and keeps the command line (the arguments joined by
// spaces) for `getmainargs`.
void SetupEnvironment(int argc, char** argv);

// Ends the kernel as `.quit` does: the link is closed, then the process
// exits with code 0.
[[noreturn]] void QuitKernel();

void FileExistsPrimitive();   // file?
void FileToStringPrimitive(); // filetostring
void BootPrefixPrimitive();   // bootprefix
void GetMainArgsPrimitive();  // getmainargs
void QuitPrimitive();         // .quit

struct BootPrimitive {
    const char* name;
    int inputs;
    void (*handler)();
};
extern const BootPrimitive kBootPrimitives[5];

} // namespace host
