// The serial link over a real pseudo-terminal pair: the kernel opens the
// terminal's device path as its port and the test plays the far end on the
// master side, whose settings are the terminal's own.
#include "kernel/devices/serial.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using enginetest::RunLine;

// One pseudo-terminal: the master end for the test, the device path for Logo.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // What arrived from the kernel within a short time.
    std::string Received() const {
        std::string bytes;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            char buffer[64];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }
    void Write(const std::string& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        tcdrain(master);
        usleep(20000); // the line discipline hands the bytes on
    }
    termios Settings() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
};

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartConsole();
        ASSERT_FALSE(pty.path.empty());
    }
    void TearDown() override {
        devices::CloseSerialPort();
        enginetest::StopConsole();
    }
    std::string Open(const Pty& p, int baud = 9600) {
        return RunLine(".serialinit \"" + p.path + " " + std::to_string(baud));
    }
    Pty pty;
};

TEST_F(SerialTest, BytesPassUnchangedBothWays) {
    ASSERT_EQ(Open(pty), "");
    EXPECT_EQ(RunLine(".send 0 .send 13 .send 10 .send 255 .send 321 .send -1 .send 65"), "");
    EXPECT_EQ(pty.Received(), std::string("\0\r\n\xff"
                                          "A\xff"
                                          "A",
                                          7));
    pty.Write(std::string("\0\r\n\xff\x7f", 5));
    EXPECT_EQ(RunLine("sendl (list .recc .recc .recc .recc .recc .recc)"),
              "0 13 10 255 127 -1\r\n");
}

TEST_F(SerialTest, RecvGivesMinusOneWhenNothingWaitsAndClearcomDropsWhatWaits) {
    EXPECT_EQ(RunLine("sendl .recc"), "-1\r\n"); // no port open
    EXPECT_EQ(RunLine(".clearcom .send 1"), ""); // nothing happens without a port
    ASSERT_EQ(Open(pty), "");
    EXPECT_EQ(RunLine("sendl .recc"), "-1\r\n");
    pty.Write("abc\r\n");
    EXPECT_EQ(RunLine(".clearcom sendl .recc"), "-1\r\n");
    pty.Write("z");
    EXPECT_EQ(RunLine("sendl .recc"), "122\r\n");
}

TEST_F(SerialTest, OpenSetsRawEightNoneOneWithoutFlowControl) {
    ASSERT_EQ(Open(pty, 19200), "");
    termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(SerialTest, SetbaudSetsRateParityAndStopBits) {
    struct Case {
        int parity, stopBits;
        tcflag_t flags; // of PARODD, CMSPAR, CSTOPB
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 0, PARODD}, {2, 2, CSTOPB}, {3, 0, PARODD | CMSPAR}, {4, 2, CMSPAR | CSTOPB},
    };
    ASSERT_EQ(Open(pty), "");
    for (const Case& c : cases) {
        EXPECT_EQ(
            RunLine(".setbaud 4800 " + std::to_string(c.parity) + " " + std::to_string(c.stopBits)),
            "");
        termios t = pty.Settings();
        EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
        // A pseudo-terminal keeps every bit but PARENB, which it always drops.
        tcflag_t shown = PARODD | CMSPAR | CSTOPB;
#ifdef AMBREL_TARGET_EMULATOR
        shown &= ~tcflag_t(CMSPAR); // user-mode emulation does not pass CMSPAR on
#endif
        EXPECT_EQ(t.c_cflag & shown, c.flags & shown) << c.parity;
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    }
    // Parity is neither checked nor stripped: bytes still pass unchanged.
    pty.Write("\xff");
    EXPECT_EQ(RunLine("sendl .recc"), "255\r\n");
    // A pseudo-terminal has no modem lines: switching RTS has nothing to do.
    EXPECT_EQ(RunLine(".rtsenable \"true .rtsenable \"false"), "");
}

TEST_F(SerialTest, EveryFailureRaisesAnErrorAndLeavesNoPortHalfOpen) {
    std::string plain = ::testing::TempDir() + "ambrel-serial-plain";
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(RunLine(".setbaud 9600 0 0"), ".setbaud does not like 9600 as input\r\n");
    EXPECT_EQ(RunLine(".rtsenable \"true"), ".rtsenable does not like true as input\r\n");
    EXPECT_EQ(RunLine(".serialinit \"/nonexistent/tty 9600"),
              ".serialinit does not like /nonexistent/tty as input\r\n");
    EXPECT_EQ(RunLine(".serialinit \"" + plain + " 9600"),
              ".serialinit does not like " + plain + " as input\r\n");
    EXPECT_EQ(Open(pty, 12345), ".serialinit does not like " + pty.path + " as input\r\n");
    unlink(plain.c_str());

    ASSERT_EQ(Open(pty), "");
    // Unknown parity or stop-bit codes (one and a half needs 5 data bits), an
    // unknown rate: the message shows the rate, the settings stay.
    for (const char* inputs : {"4800 5 0", "4800 0 1", "4800 -1 0", "4800 0 3"})
        EXPECT_EQ(RunLine(std::string(".setbaud ") + inputs),
                  ".setbaud does not like 4800 as input\r\n");
    EXPECT_EQ(RunLine(".setbaud 12345 0 0"), ".setbaud does not like 12345 as input\r\n");
    termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));

    // A second open closes the first port first; when it fails no port is open.
    EXPECT_EQ(RunLine(".serialinit \"/nonexistent/tty 9600"),
              ".serialinit does not like /nonexistent/tty as input\r\n");
    EXPECT_EQ(RunLine(".send 66 sendl .recc"), "-1\r\n");
    EXPECT_EQ(pty.Received(), "");
    char byte;
    EXPECT_EQ(read(pty.master, &byte, 1), -1); // the terminal's last user has gone
    EXPECT_EQ(errno, EIO);
}

TEST_F(SerialTest, ASecondPortReplacesTheFirst) {
    Pty other;
    ASSERT_EQ(Open(pty), "");
    ASSERT_EQ(Open(other), "");
    EXPECT_EQ(RunLine(".send 7"), "");
    EXPECT_EQ(other.Received(), "\x07");
    EXPECT_EQ(pty.Received(), "");
}

} // namespace
