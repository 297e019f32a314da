/*
 * Reaches the process's surroundings through ANSI Windows calls: its own path, command line,
 * environment variables and current directory. A failing system call that matters to the user is
 * followed at once by KeepLastError, before another call can replace the code. SystemErrorText
 * later turns that kept code into text, and has to run on the same thread to find it.
 */
#include "platform/environment.h"

#include "platform/win32/last_error.h"
#include "platform/win32/module_path.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {
// Starts at 0 on each thread; success does not clear it, so it means something only after a
// failure.
thread_local DWORD KeptError;
} // namespace

void KeepLastError() {
    KeptError = GetLastError();
}

unsigned long LastErrorCode() {
    return KeptError;
}

bool ProgramFilePath(char* buffer, size_t size) {
    if (size == 0) return false;
    std::string path = AnsiModulePath();
    if (path.empty()) return KeepLastError(), false;
    if (path.size() >= size) return false; // never a path cut short
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

std::string ProgramCommandLine() {
    return GetCommandLineA();
}

intptr_t ProgramInstance() {
    return reinterpret_cast<intptr_t>(GetModuleHandleA(nullptr));
}

bool GetEnvironment(const char* name, std::string* value) {
    // The first call counts the closing null and the second does not: for the value abc, n is 4
    // and got is 3. got >= n means that the value grew between the calls.
    DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
    if (n == 0) return false;
    std::vector<char> text(n);
    DWORD got = GetEnvironmentVariableA(name, text.data(), n);
    if (got == 0 || got >= n) return false;
    value->assign(text.data(), got);
    return true;
}

bool SetEnvironment(const char* name, const char* value) {
    if (!SetEnvironmentVariableA(name, value)) return KeepLastError(), false;
    return true;
}

bool ChangeDirectory(const char* path) {
    if (!SetCurrentDirectoryA(path)) return KeepLastError(), false;
    return true;
}

void SystemErrorText(char* buffer, size_t size) {
    if (size == 0) return;
    buffer[0] = 0;
    // Without the ignore flag, a system text holding %1 would call for arguments that are not
    // passed.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             KeptError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                             DWORD(size), nullptr);
    // Drop the final line end that system texts carry.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = 0;
}

void SleepMilliseconds(uint32_t ms) {
    Sleep(ms);
}

} // namespace platform
