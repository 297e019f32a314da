// MIDI playback by the timing thread, through a recording output that stands
// where the platform's MIDI device is: what is sent, in which order, at
// which step of the clock.
#include "kernel/host/midi.h"
#include "kernel/host/timing.h"
#include "platform/platform.h"
#include "tests/engine/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace host::test {

using enginetest::RunLine;

namespace {

struct Sent {
    uint32_t tick; // CurrentTick when it was sent
    uint32_t message;
};

std::mutex RecordLock;
std::vector<Sent> Record;

int32_t RecordOpen(intptr_t* handle) {
    *handle = 7;
    return 0;
}
int32_t RecordClose(intptr_t) {
    return 0;
}
void RecordSend(intptr_t handle, uint32_t message) {
    std::lock_guard<std::mutex> guard(RecordLock);
    EXPECT_EQ(handle, 7);
    Record.push_back({CurrentTick.load(), message});
}
const MidiOutput Recorder = {RecordOpen, RecordClose, RecordSend};

std::vector<Sent> Recorded() {
    std::lock_guard<std::mutex> guard(RecordLock);
    return Record;
}

} // namespace

class MidiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        enginetest::StartConsole();
        ResetMidi();
        Record.clear();
        SetMidiOutput(&Recorder);
        ASSERT_EQ(RunLine("sendl midiopen"), "0\r\n");
    }
    void TearDown() override {
        MidiEventIndex.store(kMidiIdle);
        SetMidiOutput(nullptr);
        ResetMidi();
        SetClockOffset(platform::TickCount()); // the real clock again
        enginetest::StopConsole();
    }
    // Waits (three seconds at most) until the sequence has ended.
    static bool PlaysToTheEnd() {
        for (int i = 0; i < 300 && MidiEventIndex.load() != kMidiIdle; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return MidiEventIndex.load() == kMidiIdle;
    }
};

// The clock starts just below its wrap, so entry times pass 2^32 on the way.
TEST_F(MidiTest, DueEventsPlayOnePerStepInOrderAndDataByteZeroIsNotSent) {
    SetClockOffset(0xFFFFFFE0u);
    enginetest::StartConsole(); // the main Process wakes by the new clock
    uint32_t t0 = CurrentTick.load();
    uint32_t later = t0 + 60;
    ASSERT_NE(later, 0u);
    const MidiEvent events[] = {
        {int32_t(t0), 0x403C90},     // note on, due at once
        {int32_t(t0), 0x0000C0},     // program change to 0: consumed, not sent
        {int32_t(t0), 0x3C0090},     // data byte 0 again: not sent
        {int32_t(later), 0x003C80},  // note off, due 60 ms later
        {int32_t(t0 + 1), 0x7F4090}, // due long ago: the very next step
        {0, 0x123456},               // end
        {int32_t(t0), 0x654321},     // never reached
    };
    std::copy(std::begin(events), std::end(events), MidiEventTable);
    EXPECT_EQ(RunLine("setmidievent 0 sendl midievent"), "0\r\n");
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_EQ(RunLine("sendl midievent"), "-1\r\n");

    std::vector<Sent> sent = Recorded();
    ASSERT_EQ(sent.size(), 3u) << std::hex << sent.back().message;
    EXPECT_EQ(sent[0].message, 0x403C90u);
    EXPECT_EQ(sent[1].message, 0x003C80u);
    EXPECT_EQ(sent[2].message, 0x7F4090u);
    EXPECT_GE(int32_t(sent[0].tick - t0), 0);
    EXPECT_GE(int32_t(sent[1].tick - later), 0);
    // One event per 20 ms step: the two skipped entries took a step each
    // before the note off could come.
    EXPECT_GE(int32_t(sent[1].tick - sent[0].tick), int32_t(3 * kTickStepMs - 3));
    EXPECT_GE(int32_t(sent[2].tick - sent[1].tick), int32_t(kTickStepMs - 1));
}

TEST_F(MidiTest, AnEntryOfTimeZeroAtTheStartPlaysAndTheTableEndsAtItsLastEntry) {
    MidiEventTable[0] = {0, 0x3090};
    MidiEventTable[1] = {0, 0x4090};
    MidiEventTable[497] = {1, 0x497090};
    MidiEventTable[498] = {1, 0x498090};
    MidiEventTable[499] = {1, 0x499090};
    RunLine("setmidievent 0");
    ASSERT_TRUE(PlaysToTheEnd());
    RunLine("setmidievent 497");
    ASSERT_TRUE(PlaysToTheEnd());
    std::vector<Sent> sent = Recorded();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].message, 0x3090u);
    EXPECT_EQ(sent[1].message, 0x497090u);
    EXPECT_EQ(sent[2].message, 0x498090u);
}

TEST_F(MidiTest, SetmidieventMinusOneStopsWithAllNotesOffAndOtherIndicesAreRefused) {
    uint32_t future = CurrentTick.load() + 100000;
    MidiEventTable[3] = {int32_t(future), 0x403C90};
    MidiEventTable[4] = {int32_t(future), 0x403C90};
    EXPECT_EQ(RunLine("setmidievent 3 wait 1 sendl midievent"), "3\r\n");
    EXPECT_EQ(RunLine("setmidievent -1 sendl midievent"), "-1\r\n");
    for (const char* n : {"500", "-2"})
        EXPECT_EQ(RunLine(std::string("setmidievent ") + n),
                  std::string("setmidievent does not like ") + n + " as input\r\n");
    std::vector<Sent> sent = Recorded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, kAllNotesOff);
    EXPECT_EQ(RunLine("sendl mididev sendl midiclose"), "7\r\n0\r\n");
}

TEST_F(MidiTest, MidibufferIsTheTableThatLogoCodeFills) {
    RunLine("dl sum midibuffer 8 1 dl sum midibuffer 12 1234");
    EXPECT_EQ(MidiEventTable[1].time, 1);
    EXPECT_EQ(MidiEventTable[1].message, 1234u);
}

// The platform's own output: without a sequencer midiopen reports a code and
// playback still runs through the table.
TEST(MidiDevice, OpenReportsItsCodeAndPlaybackAdvancesWithoutADevice) {
    enginetest::StartConsole();
    ResetMidi();
    struct stat st;
    bool sequencer = stat("/dev/snd/seq", &st) == 0;
    std::string code = RunLine("sendl midiopen");
    if (!sequencer) {
        EXPECT_NE(code, "0\r\n");
        EXPECT_EQ(RunLine("sendl mididev"), "0\r\n");
    }
    MidiEventTable[0] = {1, 0x403C90};
    MidiEventTable[1] = {1, 0x003C80};
    RunLine("setmidievent 0");
    for (int i = 0; i < 50 && MidiEventIndex.load() != kMidiIdle; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunLine("sendl midievent"), "-1\r\n");
    if (!sequencer) {
        enginetest::StopConsole();
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq): real events not sent to a port";
    }
    if (code != "0\r\n") {
        enginetest::StopConsole();
        GTEST_SKIP() << "the sequencer has no port that takes MIDI (midiopen gave " << code << ")";
    }
    EXPECT_EQ(RunLine("setmidievent -1 sendl midiclose"), "0\r\n");
    ResetMidi();
    enginetest::StopConsole();
}

} // namespace host::test
