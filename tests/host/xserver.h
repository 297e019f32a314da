// A virtual X server (Xvfb) for tests that need a display, and xdotool to
// move its pointer. Tests skip when either program is missing.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xtest {

inline bool HaveProgram(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts Xvfb on a free display number; DISPLAY names it while it runs. Stop ends it and restores
// DISPLAY.
class VirtualDisplay {
  public:
    // Tries free display numbers until a server answers on one.
    bool Start() {
        for (int n = 100 + getpid() % 400, tries = 0; tries < 20; n++, tries++) {
            std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(lock.c_str(), F_OK) == 0 || access(socketPath.c_str(), F_OK) == 0) continue;
            name_ = ":" + std::to_string(n);
            pid_ = fork();
            if (pid_ == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                       "tcp", "-noreset", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid_ < 0) return false;
            if (WaitForSocket(socketPath)) {
                const char* old = std::getenv("DISPLAY");
                hadDisplay_ = old != nullptr;
                if (old) oldDisplay_ = old;
                setenv("DISPLAY", name_.c_str(), 1);
                return true;
            }
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (hadDisplay_)
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return name_; }

  private:
    // Up to ten seconds for the server's socket; false when it ended first.
    bool WaitForSocket(const std::string& path) {
        for (int i = 0; i < 200; i++) {
            if (access(path.c_str(), F_OK) == 0) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            usleep(50000);
        }
        return false;
    }
    pid_t pid_ = -1;
    std::string name_;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

inline bool MovePointer(int x, int y) {
    std::string command =
        "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace xtest
