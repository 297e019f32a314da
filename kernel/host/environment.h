// The kernel's view of its own process: the boot prefix, the search path,
// the entry point's arguments and the primitives over them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The program file's folder with its trailing separator. Kept whole however
// long it is; paths composed from it are bounded (paths.h).
constexpr size_t kBootPrefixBytes = 4096;
extern char BootPrefix[kBootPrefixBytes];

// The entry point's four words: instance, previous instance, command line
// address, show command. Machine words, as native code reads them.
constexpr int kMainArgCount = 4;
extern intptr_t MainArgs[kMainArgCount];
extern intptr_t MessageWindow;

// Sets BootPrefix from a program path: everything up to and including its
// last folder separator; a path with none after its first character stays whole.
void SetBootPrefix(const char* programPath);

// Boot prefix, then PATH with the program's folder first. Failures are not
// reported: the kernel goes on with what it has.
void SetupEnvironment();
// PATH back to what it was before SetupEnvironment.
void RestoreEnvironment();

// Primitives.
void BootPrefixPrimitive();
void SetPrefixPrimitive(); // `setprefix` and `chdir`
void GetMainArgsPrimitive();
void SetMainArgsPrimitive();
void GetMainInstancePrimitive();
void SetMessageWindowPrimitive();
void GetUrlPrimitive();
void SpeakDbcsPrimitive();
void CharSizePrimitive();
void CharModePrimitive();    // `charmode`: 0 single-byte, 1 two-byte, 2 UTF-8
void SetCharModePrimitive(); // `setcharmode` mode
void CharTypePrimitive();

} // namespace host
