// The console link over a real loopback connection: the test plays the
// console's side of the socket.
#include "tests/devices/loopback.h"

namespace {

// The carriage return and its line feed arrive in separate pieces, so the reader has to keep a
// partial line across receives.
TEST_F(LinkTest, LineArrivingInPiecesIsGatheredUntilItsLineFeed) {
    std::thread t = PutLater({"\n", "sen", "dl 1\r", "\n"});
    // A line feed as the first byte does not end the line.
    EXPECT_EQ(ReadLine(), "\nsendl 1\r\n");
    t.join();
}

TEST_F(LinkTest, DataAfterALineInTheSameReceiveStaysForReadstring) {
    // The 35 bytes are an 18-byte line, a length of 3 with abc, four more number bytes and a
    // 6-byte line. They go out in one send, so bytes received beyond the first line must be kept
    // for the reads that follow.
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
    // The eight spare bytes are filled with a marker so that a write past the limit shows.
    char buffer[devices::kLinkLineBytes + 8];
    memset(buffer, '#', sizeof buffer);
    // The result is the full length received, 302, although the buffer keeps only kLinkLineBytes -
    // 1 characters and the terminating zero.
    EXPECT_EQ(devices::LinkReadLine(buffer, devices::kLinkLineBytes), longLine.size());
    EXPECT_EQ(std::string(buffer), std::string(devices::kLinkLineBytes - 1, 'a'));
    EXPECT_EQ(buffer[devices::kLinkLineBytes], '#'); // nothing written past the buffer
    EXPECT_EQ(ReadLine(), "next\r\n");
}

TEST_F(LinkTest, AReadEndsThroughTheHandlerWhenTheConsoleGoesAway) {
    Put("half a li");
    std::thread t([this] {
        // The delay gives ReadLine time to take the partial line and be waiting when the
        // connection ends.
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
    // About four million bytes, meant to outrun the socket buffers, so that LinkSend has to cope
    // with partial sends while the reader still sleeps.
    for (int i = 0; text.size() < 4'000'000; i++)
        text += std::to_string(i) + "\r\n";
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = Got(text.size());
    });
    devices::LinkSend(text.data(), text.size());
    // got is written by the other thread and may be read only after the join.
    reader.join();
    EXPECT_TRUE(got == text);
}

TEST(LinkWithoutConsole, OutputIsDroppedAndConnectFailuresAreSilent) {
    // Puts the link in the closed state whatever test ran before, as this test has no fixture to
    // do it.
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
