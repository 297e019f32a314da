/*
 * Drives a serial device through termios. A port is opened raw with DTR and RTS dropped, may then
 * have its speed, parity and stop bits changed, and is read and written one byte at a time. No
 * state is kept here: the handle carries the descriptor, and a settings change reads the device's
 * current termios, edits that copy and writes it back.
 */
#include "platform/serial.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

struct BaudRate {
    int32_t rate;
    speed_t speed;
};

// The speed_t constants are codes that need not equal the rate, so a rate outside this table is
// refused, not passed on.
constexpr BaudRate kBaudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(int32_t baud, speed_t* speed) {
    for (const BaudRate& b : kBaudRates)
        if (b.rate == baud) {
            *speed = b.speed;
            return true;
        }
    return false;
}

int FdOf(SerialPort port) {
    return int(port - 1); // handles are fd + 1, so that 0 means none
}

// Raw 8N1: bytes pass unchanged both ways (CR and LF included), no echo, no
// signals, no flow control of either kind, parity neither made nor checked.
void MakeRaw(termios* t) {
    t->c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                            IXOFF | IXANY | INPCK | IGNPAR);
    t->c_oflag &= ~tcflag_t(OPOST);
    t->c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    // A read would block until one byte is there, which is why SerialPollByte polls first.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// Clears the old parity and stop bits first, so that nothing lingers from an earlier call. On an
// unknown code `t` may be half edited; the caller then drops its copy.
bool ApplyLine(termios* t, int32_t parity, int32_t stopBits) {
    t->c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR | CSTOPB);
    switch (parity) {
    case kParityNone: break;
    case kParityOdd: t->c_cflag |= PARENB | PARODD; break;
    case kParityEven: t->c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant and PARODD picks its value: set gives 1 (mark), clear
    // gives 0 (space).
    case kParityMark: t->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kParitySpace: t->c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    // One and a half stop bits exist only with 5 data bits; the line has 8.
    switch (stopBits) {
    case kStopOne: break;
    case kStopTwo: t->c_cflag |= CSTOPB; break;
    default: return false;
    }
    return true;
}

// Sets or clears modem lines. A device without modem lines (a
// pseudo-terminal) has nothing to switch: that is not a failure.
bool SetModemLines(int fd, int lines, bool on) {
    // Only the lines in the mask change, so RTS can be switched without touching DTR.
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
}

bool SetAttributes(int fd, const termios* t) {
    int r;
    do {
        r = tcsetattr(fd, TCSANOW, t);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

} // namespace

SerialPort OpenSerial(const char* name, int32_t baud) {
    speed_t speed;
    if (!SpeedOf(baud, &speed)) return kNoSerialPort;
    int fd;
    do {
        // O_NOCTTY keeps the port from becoming the controlling terminal; O_CLOEXEC keeps it out
        // of programs started by exec.
        fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kNoSerialPort;
    termios t{};
    bool ok = isatty(fd) && tcgetattr(fd, &t) == 0;
    if (ok) {
        ioctl(fd, TIOCEXCL); // no further opens while the kernel holds it
        MakeRaw(&t);
        // The cfset calls edit only `t`; the device changes at SetAttributes. Opening a port can
        // raise DTR and RTS, so they are dropped here.
        ok = cfsetispeed(&t, speed) == 0 && cfsetospeed(&t, speed) == 0 && SetAttributes(fd, &t) &&
             SetModemLines(fd, TIOCM_DTR | TIOCM_RTS, false);
    }
    if (!ok) {
        close(fd);
        return kNoSerialPort;
    }
    return SerialPort(fd) + 1;
}

void CloseSerial(SerialPort port) {
    if (port == kNoSerialPort) return;
    // The exclusive mark belongs to the terminal, not to the descriptor, so it is taken off while
    // the descriptor is still open.
    ioctl(FdOf(port), TIOCNXCL);
    close(FdOf(port));
}

bool SetSerialLine(SerialPort port, int32_t baud, int32_t parity, int32_t stopBits) {
    int fd = FdOf(port);
    termios t{};
    speed_t speed;
    if (!SpeedOf(baud, &speed) || tcgetattr(fd, &t) != 0) return false;
    // Bad arguments return before SetAttributes, so the port keeps its former settings.
    if (!ApplyLine(&t, parity, stopBits)) return false;
    return cfsetispeed(&t, speed) == 0 && cfsetospeed(&t, speed) == 0 && SetAttributes(fd, &t);
}

bool SetSerialRts(SerialPort port, bool on) {
    return SetModemLines(FdOf(port), TIOCM_RTS, on);
}

void SerialWriteByte(SerialPort port, uint8_t byte) {
    ssize_t r;
    do {
        r = write(FdOf(port), &byte, 1);
    } while (r < 0 && errno == EINTR);
}

int SerialPollByte(SerialPort port) {
    pollfd p{FdOf(port), POLLIN, 0};
    // The zero timeout makes this a mere look; a hang-up or error without POLLIN counts as no
    // byte.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
    uint8_t byte;
    ssize_t r;
    do {
        r = read(FdOf(port), &byte, 1);
    } while (r < 0 && errno == EINTR);
    // Bytes come back as 0 to 255, so 0xFF is 255 and cannot be taken for -1.
    return r == 1 ? byte : -1;
}

} // namespace platform
