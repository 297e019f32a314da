// The kernel's own process: its program file, environment variables, the
// current folder and the text of the last system error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
constexpr char kPathListSeparator = ';';
#else
constexpr char kFolderSeparator = '/';
constexpr char kPathListSeparator = ':';
#endif

// The full path of the running program file; false when it does not fit.
bool ProgramFilePath(char* buffer, size_t size);
// The command line the program was started with, as one text.
std::string ProgramCommandLine();
// The program's instance handle (0 where the system has none).
intptr_t ProgramInstance();
// False when the variable is not set.
bool GetEnvironment(const char* name, std::string* value);
bool SetEnvironment(const char* name, const char* value);
bool ChangeDirectory(const char* path);
// The system's text for the error of the last failing platform call on this
// thread, without a final line end, cut to fit the buffer.
void SystemErrorText(char* buffer, size_t size);
// Suspends the calling thread.
void SleepMilliseconds(uint32_t ms);

} // namespace platform
