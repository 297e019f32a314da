// The windows-x64 kernel's devices under wine: its serial port is COM1, which
// wine maps to a pseudo-terminal through its registry, and its mouse trap
// samples the pointer of a virtual X display; MIDI playback runs through
// winmm. The test is the kernel's
// console on a loopback link. AMBREL_WINE_KERNEL names the kernel
// (build/win64/kernel/ambrel.exe); without it, or without wine, the tests
// skip. Each test makes its own wine prefix.
#include "tests/host/xserver.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* WineKernel() {
    return std::getenv("AMBREL_WINE_KERNEL");
}

#define SKIP_WITHOUT_WINE()                                                                        \
    if (!WineKernel() || !xtest::HaveProgram("wine"))                                              \
    GTEST_SKIP() << "AMBREL_WINE_KERNEL does not name the windows-x64 kernel, or wine is missing"

// A fresh wine prefix for one test, removed afterwards.
class WinePrefix {
  public:
    WinePrefix() {
        path_ = fs::temp_directory_path() /
                ("ambrel-wine-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        setenv("WINEPREFIX", path_.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        ok_ = Run("wineboot -i");
    }
    ~WinePrefix() {
        Run("wineserver -k");
        fs::remove_all(path_);
        unsetenv("WINEPREFIX");
    }
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool ok() const { return ok_; }

  private:
    fs::path path_;
    bool ok_ = false;
};

// The kernel under wine, connected to the test as its console.
class WineKernelLink {
  public:
    // wine's first start in a fresh prefix under a display can outlast the
    // wait on a busy machine: a kernel that never called is ended and
    // started once more (the prefix is made by then).
    bool Start() {
        if (StartOnce()) return true;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return StartOnce();
    }

    bool StartOnce() {
        int portNumber = 0;
        int listener = testnet::LoopbackListener(&portNumber);
        if (listener < 0) return false;
        std::string port = std::to_string(portNumber);
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("wine", "wine", WineKernel(), "127.0.0.1", port.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 120000) == 1) fd_ = accept(listener, nullptr, nullptr);
        close(listener);
        return fd_ >= 0 && Prompt(nullptr);
    }
    // Sends a line and gives what it printed before the next prompt.
    std::string Line(const std::string& line) {
        std::string sent = line + "\r\n";
        if (send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size()))
            return "(link lost)";
        std::string out;
        return Prompt(&out) ? out : "(no prompt) " + out;
    }
    // `.quit`: the kernel ends with code 0.
    int Quit() {
        send(fd_, ".quit\r\n", 7, MSG_NOSIGNAL);
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~WineKernelLink() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    bool Prompt(std::string* out) {
        for (;;) {
            size_t at = pending_.find("ok\r\n");
            if (at != std::string::npos) {
                if (out) *out = pending_.substr(0, at);
                pending_.erase(0, at + 4);
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            char buffer[4096];
            ssize_t n = poll(&p, 1, 60000) == 1 ? recv(fd_, buffer, sizeof buffer, 0) : 0;
            if (n <= 0) return false;
            pending_.append(buffer, size_t(n));
        }
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

std::string Drain(int fd) {
    std::string bytes;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 300) > 0 && (p.revents & POLLIN)) {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
    }
    return bytes;
}

TEST(WineDevices, SerialPortComOneIsAPseudoTerminalAndMidiPlaysThroughWinmm) {
    SKIP_WITHOUT_WINE();
    WinePrefix prefix;
    ASSERT_TRUE(prefix.ok());
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string path = ptsname(master);
    // wine's mount manager makes COM1 a link to the device named here.
    ASSERT_TRUE(
        WinePrefix::Run("wine reg add 'HKLM\\Software\\Wine\\Ports' /v COM1 /d " + path + " /f"));
    WinePrefix::Run("wineserver -w");

    WineKernelLink kernel;
    ASSERT_TRUE(kernel.Start());
    EXPECT_EQ(kernel.Line(".serialinit \"COM1 9600"), "");
    EXPECT_EQ(kernel.Line(".send 0 .send 13 .send 10 .send 255 .send 321"), "");
    EXPECT_EQ(Drain(master), std::string("\0\r\n\xff"
                                         "A",
                                         5));
    ASSERT_EQ(write(master, "\0\r\n\xff", 4), 4);
    usleep(200000);
    EXPECT_EQ(kernel.Line("sendl (list .recc .recc .recc .recc .recc)"), "0 13 10 255 -1\r\n");
    ASSERT_EQ(write(master, "xyz", 3), 3);
    usleep(200000);
    EXPECT_EQ(kernel.Line(".clearcom sendl .recc"), "-1\r\n");
    EXPECT_EQ(kernel.Line(".setbaud 19200 2 2 .rtsenable \"true"), "");
    termios t{};
    tcgetattr(master, &t);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | CRTSCTS), tcflag_t(CS8 | CSTOPB));
    EXPECT_EQ(kernel.Line(".serialinit \"COM9 9600"),
              ".serialinit does not like COM9 as input\r\n");
    EXPECT_EQ(kernel.Line(".setbaud 9600 0 0"), ".setbaud does not like 9600 as input\r\n");

    // MIDI through winmm: whatever device wine offers, midiopen gives a code
    // and playback runs through the table to its end marker.
    EXPECT_EQ(kernel.Line("sendl number? midiopen"), "true\r\n");
    EXPECT_EQ(kernel.Line("dl midibuffer 1 dl sum midibuffer 4 4209808 dl sum midibuffer 8 1 "
                          "dl sum midibuffer 12 4209792 dl sum midibuffer 16 0 "
                          "setmidievent 0 wait 3 sendl midievent"),
              "-1\r\n");
    EXPECT_EQ(kernel.Line("setmidievent -1 sendl midievent"), "-1\r\n");
    EXPECT_EQ(kernel.Quit(), 0);
    close(master);
}

TEST(WineDevices, MouseTrapSamplesTheVirtualDisplaysPointer) {
    SKIP_WITHOUT_WINE();
    if (!xtest::HaveProgram("Xvfb") || !xtest::HaveProgram("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    xtest::VirtualDisplay display;
    ASSERT_TRUE(display.Start());
    WinePrefix prefix;
    ASSERT_TRUE(prefix.ok());
    WineKernelLink kernel;
    ASSERT_TRUE(kernel.Start());
    ASSERT_TRUE(xtest::MovePointer(123, 45));
    EXPECT_EQ(kernel.Line("mousetrap \"true"), "");
    // wine's display driver starts with the first cursor query: wait for it.
    std::string ready;
    for (int i = 0; i < 50 && ready != "false\r\n"; i++)
        ready = kernel.Line("wait 1 sendl mousetrappos?");
    EXPECT_EQ(kernel.Line("sendl mousetrappos"), std::to_string((45 << 16) + 123) + "\r\n");
    ASSERT_TRUE(xtest::MovePointer(600, 470));
    std::string last;
    for (int i = 0; i < 50 && last != std::to_string((470 << 16) + 600) + "\r\n"; i++)
        last = kernel.Line("wait 1 sendl mousetrappos");
    EXPECT_EQ(last, std::to_string((470 << 16) + 600) + "\r\n");
    EXPECT_EQ(kernel.Quit(), 0);
    display.Stop();
}

} // namespace
