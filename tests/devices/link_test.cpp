// The console link over a real loopback connection: the test plays the
// console's side of the socket.
#include "kernel/devices/link.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct LinkLostError {};
void ThrowLinkLost() {
    throw LinkLostError{};
}

class LinkTest : public ::testing::Test {
  protected:
    int peer = -1;

    void SetUp() override {
        devices::SetLinkLostHandler(ThrowLinkLost);
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        devices::LinkStart();
        devices::LinkConnect("127.0.0.1", ntohs(addr.sin_port));
        ASSERT_TRUE(devices::LinkConnected());
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        devices::LinkClose();
    }
    void Put(const std::string& s) {
        ASSERT_EQ(send(peer, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // Sends the pieces with pauses between them, from another thread.
    std::thread PutLater(std::vector<std::string> pieces) {
        return std::thread([this, pieces] {
            for (const std::string& p : pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                send(peer, p.data(), p.size(), MSG_NOSIGNAL);
            }
        });
    }
    std::string Got(size_t n) {
        std::string s(n, '\0');
        size_t have = 0;
        while (have < n) {
            ssize_t r = recv(peer, s.data() + have, n - have, 0);
            if (r <= 0) break;
            have += static_cast<size_t>(r);
        }
        return s.substr(0, have);
    }
    std::string ReadLine() {
        char buffer[devices::kLinkLineBytes];
        devices::LinkReadLine(buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(LinkTest, LineArrivingInPiecesIsGatheredUntilItsLineFeed) {
    std::thread t = PutLater({"\n", "sen", "dl 1\r", "\n"});
    // A line feed as the first byte does not end the line.
    EXPECT_EQ(ReadLine(), "\nsendl 1\r\n");
    t.join();
}

TEST_F(LinkTest, DataAfterALineInTheSameReceiveStaysForReadstring) {
    Put(std::string("sendl readstring\r\n\0\0\0\3abc\x01\x02\x03\x04next\r\n", 35));
    EXPECT_EQ(ReadLine(), "sendl readstring\r\n");
    ASSERT_EQ(devices::LinkReadInt32(), 3u);
    char data[4] = {};
    devices::LinkReadExact(data, 3);
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(devices::LinkReadInt32(), 0x01020304u);
    EXPECT_EQ(ReadLine(), "next\r\n");
}

TEST_F(LinkTest, ALongLineIsCutAtTheBufferAndItsRestDropped) {
    std::string longLine = std::string(300, 'a') + "\r\n";
    Put(longLine + "next\r\n");
    char buffer[devices::kLinkLineBytes + 8];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(devices::LinkReadLine(buffer, devices::kLinkLineBytes), longLine.size());
    EXPECT_EQ(std::string(buffer), std::string(devices::kLinkLineBytes - 1, 'a'));
    EXPECT_EQ(buffer[devices::kLinkLineBytes], '#'); // nothing written past the buffer
    EXPECT_EQ(ReadLine(), "next\r\n");
}

TEST_F(LinkTest, AReadEndsThroughTheHandlerWhenTheConsoleGoesAway) {
    Put("half a li");
    std::thread t([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shutdown(peer, SHUT_RDWR);
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(ReadLine(), LinkLostError);
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(devices::LinkConnected());
    EXPECT_THROW(devices::LinkReadInt32(), LinkLostError); // no link at all
    devices::LinkSend("dropped\r\n");                      // silently
}

TEST_F(LinkTest, LargeOutputArrivesWholeThoughTheConsoleReadsSlowly) {
    std::string text;
    for (int i = 0; text.size() < 4'000'000; i++)
        text += std::to_string(i) + "\r\n";
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = Got(text.size());
    });
    devices::LinkSend(text.data(), text.size());
    reader.join();
    EXPECT_TRUE(got == text);
}

TEST(LinkWithoutConsole, OutputIsDroppedAndConnectFailuresAreSilent) {
    devices::LinkClose();
    devices::LinkSend("nothing started\r\n");
    devices::LinkConnect("127.0.0.1", 9); // not started: ignored
    EXPECT_FALSE(devices::LinkConnected());
    devices::LinkStart();
    devices::LinkConnect("not an address", 1);
    EXPECT_FALSE(devices::LinkConnected());
    devices::LinkSend("dropped\r\n");
    devices::LinkClose();
}

} // namespace
