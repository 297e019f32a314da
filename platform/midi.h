// MIDI output behind the platform interface: the MIDI mapper through winmm
// on Windows, the ALSA sequencer on Linux.
#pragma once

#include <cstdint>

namespace platform {

using MidiHandle = intptr_t; // 0: no device

// Opens the default MIDI output. The system's result code: 0 on success
// (and *handle set), non-zero otherwise (no sequencer, no port).
int32_t OpenMidiOut(MidiHandle* handle);
int32_t CloseMidiOut(MidiHandle handle);
// Sends a short message: status in the low byte, then the two data bytes.
// Safe from any thread; does nothing for a handle that is not open.
void SendMidiShort(MidiHandle handle, uint32_t message);

// Runs the calling thread above normal priority, or back at normal, where the
// system allows it; silently nothing where it does not.
void SetCurrentThreadAboveNormal(bool above);

} // namespace platform
