// `sendl`, `send`, `readstring` and `.debug` on a real loopback link.
#include "kernel/devices/link_primitives.h"
#include "kernel/primitives/vocabulary.h"
#include "kernel/reader/printer.h"
#include "kernel/reader/reader.h"
#include "kernel/values/values.h"
#include "tests/devices/loopback.h"

namespace {

using namespace values;

class LinkPrimitivesTest : public LinkTest {
  protected:
    Process process;

    void SetUp() override {
        InitValues();
        InitProcess(&process, 0, 0);
        SetCurrentProcess(&process);
        reader::InitReader();
        reader::ResetPrinter();
        devices::UseLinkAsConsole();
        LinkTest::SetUp();
    }
    void TearDown() override {
        // Both settings are global and would otherwise carry over into the next test, even when
        // this one stopped at a failed assertion.
        reader::SetConsoleOutput(nullptr);
        primitives::HexOutputRequested = false;
        LinkTest::TearDown();
    }
    // Runs a one-input printing primitive on the value read from `text`.
    void PrintWith(void (*primitive)(), const char* text) {
        reader::ParseString(text);
        Cell list = ResultCell, value{0, 0, 0};
        // The reader gives a list of what it read, so its first element is the value: for "[a [b
        // c] 7]" that is the whole inner list, not a.
        NextElem(&list, &value);
        PushValue(&value);
        primitive();
        EXPECT_EQ(ResultCell.type, Nothing);
        // The primitive has to take its input off the stack and leave no output.
        EXPECT_EQ(process.top, 0);
    }
};

TEST_F(LinkPrimitivesTest, SendlAndSendPrintToTheLink) {
    PrintWith(devices::SendlPrimitive, "255");
    primitives::HexOutputRequested = true;
    PrintWith(devices::SendlPrimitive, "255");
    PrintWith(devices::SendPrimitive, "255"); // hex form only for sendl
    primitives::HexOutputRequested = false;
    PrintWith(devices::SendPrimitive, "[a [b c] 7]");
    // send adds no line end, so its 255 runs straight into the list, which is printed without its
    // outer brackets.
    std::string expected = "255\r\n0xff\r\n255a [b c] 7";
    EXPECT_EQ(Got(expected.size()), expected);
}

TEST_F(LinkPrimitivesTest, ReadstringOutputsLengthPrefixedData) {
    // The length is four bytes, high byte first. The explicit 11 (4 + 3 + 4) keeps the zero bytes,
    // which would otherwise end the string; the second length is 0 and gives an empty text.
    Put(std::string("\0\0\0\3abc\0\0\0\0", 11));
    devices::ReadstringPrimitive();
    ASSERT_EQ(ResultCell.type, String);
    EXPECT_STREQ(StringData(&ResultCell), "abc");
    devices::ReadstringPrimitive();
    EXPECT_STREQ(TextOf(&ResultCell), "");
}

TEST_F(LinkPrimitivesTest, ReadstringTooLargeForTheHeapRaisesAndKeepsTheLinkInStep) {
    // More bytes than the whole arena holds, so the string cannot fit whatever is free.
    const uint32_t n = kHeapArenaBytes + 1000;
    std::string data = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    data += std::string(n, 'x') + "next\r\n";
    // The data may be larger than the socket buffers, so sending from this thread could block
    // before the primitive starts to read.
    std::thread writer([&] { send(peer, data.data(), data.size(), MSG_NOSIGNAL); });
    EXPECT_NE(CatchRaise(devices::ReadstringPrimitive), 0);
    writer.join();
    // This line is found only if the primitive consumed all n bytes before it raised.
    EXPECT_EQ(ReadLine(), "next\r\n");
}

TEST_F(LinkPrimitivesTest, DebugWithAPortOutOfRangeMakesNoLink) {
    MakeText(Word, "127.0.0.1", &TmpCell);
    PushValue(&TmpCell);
    // 70000 is above 65535, the highest port; cut to 16 bits it would pass as 4464.
    MakeNumber(70000, &TmpCell);
    PushValue(&TmpCell);
    devices::DebugPrimitive();
    EXPECT_EQ(process.top, 0);
    EXPECT_FALSE(devices::LinkConnected()); // the earlier link was closed
}

} // namespace
