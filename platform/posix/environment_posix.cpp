/*
 * Answers process queries through /proc and the C library. Failures of readlink, setenv and chdir
 * store errno through KeepLastError, and SystemErrorText later turns it into text on the same
 * thread.
 */
#include "platform/environment.h"

#include "platform/posix/last_error.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {
thread_local int KeptError;
} // namespace

// Call this before anything else that may change errno, such as close.
void KeepLastError() {
    KeptError = errno;
}

int LastErrorCode() {
    return KeptError;
}

bool ProgramFilePath(char* buffer, size_t size) {
    if (size == 0) return false;
    // readlink adds no NUL and cuts silently, so a result that fills the buffer counts as too
    // long: size 10 takes a path of at most 9 bytes.
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n < 0) return KeepLastError(), false;
    if (size_t(n) >= size) return false; // cut: the path does not fit
    buffer[n] = 0;
    return true;
}

// The arguments joined by spaces, as the system keeps them.
std::string ProgramCommandLine() {
    std::string line;
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file) return line;
    int c;
    // Each argument ends in a NUL, so the arguments a and b first give "a b " with a trailing
    // space, dropped below.
    while ((c = std::fgetc(file)) != EOF)
        line.push_back(c == 0 ? ' ' : char(c));
    std::fclose(file);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

intptr_t ProgramInstance() {
    return 0;
}

bool GetEnvironment(const char* name, std::string* value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    *value = text;
    return true;
}

bool SetEnvironment(const char* name, const char* value) {
    if (setenv(name, value, 1) != 0) return KeepLastError(), false;
    return true;
}

bool ChangeDirectory(const char* path) {
    if (chdir(path) != 0) return KeepLastError(), false;
    return true;
}

void SystemErrorText(char* buffer, size_t size) {
    if (size == 0) return;
    const char* text = std::strerror(KeptError);
    // strncpy adds no NUL when it cuts the text, hence the next line.
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
}

void SleepMilliseconds(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
