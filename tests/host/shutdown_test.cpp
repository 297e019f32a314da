// `.quit` while a MIDI sequence plays and the mouse trap is on: both threads
// have ended before the link closes, and the process ends with no other
// thread of its own left.
#include "kernel/devices/link.h"
#include "kernel/host/midi.h"
#include "kernel/host/mousetrap.h"
#include "kernel/host/timing.h"
#include "tests/engine/harness.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host::test {

namespace {

std::atomic<int> SentWhileLinkUp{0};
int ThreadsBefore; // before the kernel started (an emulator has threads of its own)
std::atomic<int> SentAfterLinkClosed{0};

int32_t OpenRecorder(intptr_t* handle) {
    *handle = 1;
    return 0;
}
int32_t CloseRecorder(intptr_t) {
    return 0;
}
void RecordSend(intptr_t, uint32_t) {
    (devices::LinkConnected() ? SentWhileLinkUp : SentAfterLinkClosed)++;
}
const MidiOutput Recorder = {OpenRecorder, CloseRecorder, RecordSend};

// A console peer on loopback for the link that Shutdown closes last.
int ConnectLink() {
    int port = 0;
    int listener = testnet::LoopbackListener(&port);
    if (listener < 0) return -1;
    devices::LinkStart();
    devices::LinkConnect("127.0.0.1", port);
    int peer = accept(listener, nullptr, nullptr);
    close(listener);
    return peer;
}

int ThreadCount() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        n++;
    }
    return n;
}

// Runs after Shutdown, just before the process ends: the exit code tells
// what was wrong.
void CheckAfterShutdown() {
    int code = 0;
    if (TimingThreadRunning() || MouseThreadRunning()) code = 3;
#ifndef AMBREL_TARGET_EMULATOR // the emulator starts and ends threads of its own
    else if (ThreadCount() != ThreadsBefore)
        code = 4;
#endif
    else if (devices::LinkConnected())
        code = 5;
    else if (SentWhileLinkUp.load() == 0)
        code = 6; // the sequence never played
    else if (SentAfterLinkClosed.load() != 0)
        code = 7;
    _exit(code);
}

} // namespace

// The kernel's side, in the death test's child process.
[[noreturn]] void QuitDuringPlayback() {
    ThreadsBefore = ThreadCount();
    enginetest::StartConsole();
    SetMidiOutput(&Recorder);
    if (ConnectLink() < 0) _exit(8);
    // A long sequence: one event due at every step for ten seconds.
    for (MidiEvent& e : MidiEventTable)
        e = MidiEvent{1, 0x403C90};
    enginetest::RunLine("sendl midiopen mousetrap \"true setmidievent 0 wait 2");
    if (MidiEventIndex.load() <= 0) _exit(9);
    std::atexit(CheckAfterShutdown);
    enginetest::RunLine(".quit");
    _exit(10); // .quit came back
}

TEST(Shutdown, QuitDuringPlaybackStopsBothThreadsThenClosesTheLink) {
#ifdef AMBREL_TARGET_EMULATOR
    // User-mode emulation cannot start the test program again; a plain fork
    // serves, as no kernel thread runs before the child starts the kernel.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    EXPECT_EXIT(QuitDuringPlayback(), ::testing::ExitedWithCode(0), "");
}

} // namespace host::test
