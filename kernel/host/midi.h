// MIDI playback: Logo code fills a table of timed short messages in memory
// and sets the event index; the timing thread plays at most one due event per
// step until the table's end marker.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

constexpr int32_t kMidiEvents = 500;
constexpr int32_t kMidiIdle = -1;
constexpr uint32_t kAllNotesOff = 0x7BB0; // control change, channel 1, controller 123

// One table entry: an absolute tick count (0 ends the sequence) and a short
// message. 8 bytes on every target.
struct MidiEvent {
    int32_t time;
    uint32_t message;
};
static_assert(sizeof(MidiEvent) == 8, "a MIDI table entry is 8 bytes");

extern MidiEvent MidiEventTable[kMidiEvents];
extern std::atomic<int32_t> MidiEventIndex;

// Where messages go: the platform's MIDI output, or a test's recorder.
struct MidiOutput {
    int32_t (*open)(intptr_t* handle);
    int32_t (*close)(intptr_t handle);
    void (*send)(intptr_t handle, uint32_t message);
};
void SetMidiOutput(const MidiOutput* output); // nullptr: the platform's
// Back to the starting state: no device, idle, the table cleared.
void ResetMidi();

// One playback step of the timing thread, run after it has read the clock.
void PlayMidiStep();

// Primitives.
void MidiOpenPrimitive();
void MidiClosePrimitive();
void SetMidiEventPrimitive();
void MidiEventPrimitive();
void MidiBufferPrimitive();
void MidiDevPrimitive();

void RegisterMidiPrimitives();

} // namespace host
