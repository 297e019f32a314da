// A virtual X server (Xvfb) on a display of its own, for the tests that
// photograph windows; it ends with the test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {

class VirtualDisplay {
  public:
    // Looks for a free display number from `first` on (spread by the
    // process id, so that tests running at once take different ones).
    VirtualDisplay(int first, const char* screen) : first_(first), screen_(screen) {}
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Start() {
        namespace fs = std::filesystem;
        for (int n = first_ + getpid() % 30; n < first_ + 60; n++) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            pid_ = fork();
            if (pid_ == 0) {
                execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", screen_, "-nolisten",
                       "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100; i++) {
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        }
        return false;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Name() const { return display_; }
    // Runs a shell command with DISPLAY set to this display.
    int Run(const std::string& command) const {
        return std::system(("export DISPLAY=" + display_ + "; " + command).c_str());
    }

  private:
    int first_;
    const char* screen_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace e2e
