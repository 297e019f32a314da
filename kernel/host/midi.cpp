#include "kernel/host/midi.h"

#include "kernel/engine/registry.h"
#include "kernel/host/timing.h"
#include "kernel/values/values.h"
#include "platform/midi.h"

#include <cstring>

namespace host {

using namespace values;

alignas(8) MidiEvent MidiEventTable[kMidiEvents];
std::atomic<int32_t> MidiEventIndex{kMidiIdle};

namespace {

const MidiOutput PlatformOutput = {platform::OpenMidiOut, platform::CloseMidiOut,
                                   platform::SendMidiShort};
std::atomic<const MidiOutput*> Output{&PlatformOutput};
std::atomic<intptr_t> Device{0};

// The Engine's thread writes the table through the memory primitives while
// the timing thread reads it: the timing thread's reads are atomic.
int32_t EntryTime(int32_t index) {
    return std::atomic_ref<int32_t>(MidiEventTable[index].time).load(std::memory_order_relaxed);
}
uint32_t EntryMessage(int32_t index) {
    return std::atomic_ref<uint32_t>(MidiEventTable[index].message).load(std::memory_order_relaxed);
}

void Send(uint32_t message) {
    Output.load()->send(Device.load(std::memory_order_relaxed), message);
}

} // namespace

void SetMidiOutput(const MidiOutput* output) {
    Output.store(output ? output : &PlatformOutput);
}

void ResetMidi() {
    MidiEventIndex.store(kMidiIdle);
    Device.store(0);
    std::memset(static_cast<void*>(MidiEventTable), 0, sizeof MidiEventTable);
}

// The entry at the index is due when its time has come (wrap-safe). Its
// message is sent unless the first data byte is 0; the sequence ends at an
// entry whose time is 0, and at the table's last entry, so the thread never
// reads outside the table.
void PlayMidiStep() {
    int32_t index = MidiEventIndex.load();
    if (index < 0 || index >= kMidiEvents) return;
    if (!TickReached(uint32_t(EntryTime(index)))) return;
    uint32_t message = EntryMessage(index);
    int32_t next = index + 1;
    // Only advance when the Engine has not moved the index meanwhile.
    if (!MidiEventIndex.compare_exchange_strong(index, next)) return;
    if (message & 0xFF00) Send(message);
    if (next >= kMidiEvents - 1 || EntryTime(next) == 0) {
        int32_t expected = next;
        if (MidiEventIndex.compare_exchange_strong(expected, kMidiIdle))
            RequestTimingPriority(false);
    }
}

void MidiOpenPrimitive() {
    intptr_t handle = 0;
    int32_t result = Output.load()->open(&handle);
    if (result == 0) Device.store(handle);
    MakeNumber(result, &ResultCell);
}

void MidiClosePrimitive() {
    MakeNumber(Output.load()->close(Device.load()), &ResultCell);
}

void SetMidiEventPrimitive() {
    int32_t n = PopInteger();
    if (n < kMidiIdle || n >= kMidiEvents) {
        MakeNumber(n, &ResultCell);
        RaiseError(errdnl);
    }
    MidiEventIndex.store(n);
    if (n == kMidiIdle) Send(kAllNotesOff);
    RequestTimingPriority(n != kMidiIdle);
    MakeCell(Nothing, 0, 0, &ResultCell);
}

void MidiEventPrimitive() {
    MakeNumber(MidiEventIndex.load(), &ResultCell);
}

void MidiBufferPrimitive() {
    MakeNumber(double(reinterpret_cast<intptr_t>(MidiEventTable)), &ResultCell);
}

void MidiDevPrimitive() {
    MakeNumber(double(Device.load()), &ResultCell);
}

void RegisterMidiPrimitives() {
    using engine::RegisterPrimitive;
    RegisterPrimitive("midiopen", 0, MidiOpenPrimitive);
    RegisterPrimitive("midiclose", 0, MidiClosePrimitive);
    RegisterPrimitive("setmidievent", 1, SetMidiEventPrimitive);
    RegisterPrimitive("midievent", 0, MidiEventPrimitive);
    RegisterPrimitive("midibuffer", 0, MidiBufferPrimitive);
    RegisterPrimitive("mididev", 0, MidiDevPrimitive);
}

} // namespace host
