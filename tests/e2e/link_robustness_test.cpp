// The real kernel on a real loopback link, fed what a careless or broken
// console may send: a flood of lines without waiting for prompts, NUL bytes
// and bytes above 127, a readstring length larger than memory, and the link
// closed in the middle of readstring or of a pause. The kernel answers, or
// ends with exit code 0 when its console has gone; it never hangs or spins.
#include "tests/loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Kernel {
    pid_t pid = -1;
    int link = -1;
    std::string received;

    // Starts the kernel with our listener's address; it connects and prompts.
    void Start() {
        int portNumber = 0;
        int listener = testnet::LoopbackListener(&portNumber);
        ASSERT_GE(listener, 0);
        std::string port = std::to_string(portNumber);
        // The kernel's command: itself, or under the emulator that runs the target.
        std::vector<std::string> words;
#ifdef AMBREL_TARGET_EMULATOR
        std::istringstream emulator(AMBREL_TARGET_EMULATOR);
        for (std::string word; emulator >> word;)
            words.push_back(word);
#endif
        words.insert(words.end(), {AMBREL_KERNEL, "127.0.0.1", port});
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            // Bytes, not characters: the single-byte mode whatever the locale.
            setenv("LC_ALL", "C", 1);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 20000), 1) << "the kernel did not connect";
        link = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(link, 0);
        ASSERT_TRUE(ReadPrompts(1));
        received.clear();
    }

    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(link, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += size_t(n);
        }
    }

    // Reads until `count` more prompts have come, within 60 seconds.
    bool ReadPrompts(size_t count) {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        size_t seen = 0, from = received.size();
        while (Clock::now() < deadline) {
            for (size_t at; (at = received.find("ok\r\n", from)) != std::string::npos;) {
                from = at + 4;
                if (++seen == count) return true;
            }
            pollfd p{link, POLLIN, 0};
            if (poll(&p, 1, 1000) != 1) continue;
            char buffer[65536];
            ssize_t n = recv(link, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            from = received.size() > 3 ? received.size() - 3 : 0;
            received.append(buffer, size_t(n));
        }
        return false;
    }

    std::string Take() {
        std::string out;
        out.swap(received);
        return out;
    }

    // Closes the link; the kernel must end soon with exit code 0.
    void CloseAndExpectExit() {
        close(link);
        link = -1;
        auto closed = Clock::now();
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0 &&
               Clock::now() - closed < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LT(Clock::now() - closed, std::chrono::seconds(5));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pid = -1;
    }

    ~Kernel() {
        if (link >= 0) close(link);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string Length(uint32_t n) {
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

TEST(Link, FloodOfTenThousandLinesIsAnsweredInOrder) {
    Kernel k;
    ASSERT_NO_FATAL_FAILURE(k.Start());
    std::string flood;
    for (int i = 0; i < 10000; i++)
        flood += "sendl sum " + std::to_string(i) + " 1\r\n";
    std::thread writer([&] { k.Send(flood); });
    bool all = k.ReadPrompts(10000);
    writer.join();
    ASSERT_TRUE(all);
    std::string out = k.Take();
    EXPECT_EQ(out.substr(0, 10), "1\r\nok\r\n2\r\n");
    EXPECT_NE(out.find("9999\r\nok\r\n10000\r\nok\r\n"), std::string::npos);
    k.CloseAndExpectExit();
}

TEST(Link, NulBytesAndHighBytes) {
    Kernel k;
    ASSERT_NO_FATAL_FAILURE(k.Start());
    const struct {
        std::string line;
        std::string printed;
    } cases[] = {
        {std::string("\0sendl 1\r\n", 10), "line holds a NUL byte: not run\r\nok\r\n"},
        {std::string("sendl \"a\0b\r\n", 12), "line holds a NUL byte: not run\r\nok\r\n"},
        {"sendl \"caf\xe9\xff\x80\r\n", "caf\xe9\xff\x80\r\nok\r\n"},
        {"sendl count \"\xc3\xa9t\xc3\xa9\r\n", "5\r\nok\r\n"},
        {"\xff\xfe\r\n", "I don't know how to \xff\xfe\r\nok\r\n"},
        {"sendl \"after\r\n", "after\r\nok\r\n"},
    };
    for (const auto& c : cases) {
        k.Send(c.line);
        ASSERT_TRUE(k.ReadPrompts(1)) << c.line;
        EXPECT_EQ(k.Take(), c.printed) << c.line;
    }
    k.CloseAndExpectExit();
}

TEST(Link, ReadstringLongerThanMemoryIsReadAndDroppedThenRefused) {
    Kernel k;
    ASSERT_NO_FATAL_FAILURE(k.Start());
    uint32_t n = 8u << 20; // well beyond the kernel's heap
    k.Send("sendl readstring\r\n" + Length(n));
    k.Send(std::string(n, 'x'));
    ASSERT_TRUE(k.ReadPrompts(1));
    EXPECT_EQ(k.Take(), "Out of Space\r\nok\r\n");
    k.Send("sendl readstring\r\n" + Length(5) + "hello");
    ASSERT_TRUE(k.ReadPrompts(1));
    EXPECT_EQ(k.Take(), "hello\r\nok\r\n");
    k.CloseAndExpectExit();
}

TEST(Link, ClosingDuringReadstringEndsTheKernel) {
    for (uint32_t n : {1000u, 0xFFFFFFFFu}) {
        Kernel k;
        ASSERT_NO_FATAL_FAILURE(k.Start());
        k.Send("sendl readstring\r\n" + Length(n) + "partial");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        k.CloseAndExpectExit();
    }
}

TEST(Link, ClosingDuringAPauseEndsTheKernel) {
    Kernel k;
    ASSERT_NO_FATAL_FAILURE(k.Start());
    k.Send("pause sendl \"resumed\r\n");
    ASSERT_TRUE(k.ReadPrompts(1)); // the pause's own prompt
    k.CloseAndExpectExit();
}

} // namespace
