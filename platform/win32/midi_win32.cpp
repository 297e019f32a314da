/*
 * Sends short MIDI messages to the system's default output through the multimedia API, and raises
 * or restores the calling thread's priority. Open and close hand back the API's result code, 0 for
 * success.
 */
#include "platform/midi.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, whose types it uses

namespace platform {

int32_t OpenMidiOut(MidiHandle* handle) {
    HMIDIOUT out = nullptr;
    MMRESULT r = midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
    // On failure *handle is left as it was.
    if (r == MMSYSERR_NOERROR) *handle = reinterpret_cast<MidiHandle>(out);
    return int32_t(r);
}

int32_t CloseMidiOut(MidiHandle handle) {
    return int32_t(midiOutClose(reinterpret_cast<HMIDIOUT>(handle)));
}

void SendMidiShort(MidiHandle handle, uint32_t message) {
    if (handle != 0) midiOutShortMsg(reinterpret_cast<HMIDIOUT>(handle), message);
}

void SetCurrentThreadAboveNormal(bool above) {
    SetThreadPriority(GetCurrentThread(),
                      above ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL);
}

} // namespace platform
