#include "platform/midi.h"

#include <cerrno>
#include <cstdlib>
#ifdef AMBREL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

#ifdef AMBREL_HAVE_ALSA

namespace {

// One sequencer client per open handle; the handle is its slot + 1. Sends
// come from the timing thread and the Engine's thread, so the table and the
// clients are used under one lock.
struct MidiClient {
    snd_seq_t* seq;
    snd_midi_event_t* parser;
    int port;
};

constexpr int kMidiClients = 8;
MidiClient Clients[kMidiClients];
std::mutex ClientsLock;

// The port named by AMBREL_MIDI_PORT ("client:port"), else the first port of
// another client that accepts MIDI written to it.
bool FindDestination(snd_seq_t* seq, snd_seq_addr_t* dest) {
    if (const char* named = std::getenv("AMBREL_MIDI_PORT"))
        return snd_seq_parse_address(seq, dest, named) == 0;
    int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) == 0) {
        int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) == 0) {
            unsigned caps = snd_seq_port_info_get_capability(port);
            unsigned want = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & want) == want &&
                (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) {
                dest->client = uint8_t(id);
                dest->port = uint8_t(snd_seq_port_info_get_port(port));
                return true;
            }
        }
    }
    return false;
}

// Opens and connects one client; the result is 0 or a positive errno value.
int32_t OpenClient(MidiClient* c) {
    int r = snd_seq_open(&c->seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    if (r < 0) return -r;
    snd_seq_set_client_name(c->seq, "ambrel");
    c->port = snd_seq_create_simple_port(
        c->seq, "ambrel out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t dest{};
    if (c->port < 0)
        r = c->port;
    else if (!FindDestination(c->seq, &dest))
        r = -ENODEV;
    else
        r = snd_seq_connect_to(c->seq, c->port, dest.client, dest.port);
    if (r >= 0) r = snd_midi_event_new(16, &c->parser);
    if (r < 0) {
        snd_seq_close(c->seq);
        *c = MidiClient{};
        return -r;
    }
    snd_midi_event_no_status(c->parser, 1);
    return 0;
}

MidiClient* ClientOf(MidiHandle handle) {
    if (handle < 1 || handle > kMidiClients || !Clients[handle - 1].seq) return nullptr;
    return &Clients[handle - 1];
}

} // namespace

int32_t OpenMidiOut(MidiHandle* handle) {
    std::lock_guard<std::mutex> guard(ClientsLock);
    for (int i = 0; i < kMidiClients; i++) {
        if (Clients[i].seq) continue;
        int32_t r = OpenClient(&Clients[i]);
        if (r == 0) *handle = i + 1;
        return r;
    }
    return EMFILE;
}

int32_t CloseMidiOut(MidiHandle handle) {
    std::lock_guard<std::mutex> guard(ClientsLock);
    MidiClient* c = ClientOf(handle);
    if (!c) return EBADF;
    snd_midi_event_free(c->parser);
    int r = snd_seq_close(c->seq);
    *c = MidiClient{};
    return r < 0 ? -r : 0;
}

void SendMidiShort(MidiHandle handle, uint32_t message) {
    std::lock_guard<std::mutex> guard(ClientsLock);
    MidiClient* c = ClientOf(handle);
    if (!c) return;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_midi_event_reset_encode(c->parser);
    // Bytes go in until the parser has a whole message (two or three bytes).
    bool whole = false;
    for (int i = 0; i < 3 && !whole; i++)
        whole = snd_midi_event_encode_byte(c->parser, int((message >> (8 * i)) & 0xFF), &ev) == 1;
    if (!whole) return;
    snd_seq_ev_set_source(&ev, c->port);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(c->seq, &ev);
}

#else // built without the ALSA library: there is no sequencer

int32_t OpenMidiOut(MidiHandle*) {
    return ENOENT;
}
int32_t CloseMidiOut(MidiHandle) {
    return EBADF;
}
void SendMidiShort(MidiHandle, uint32_t) {}

#endif

// Nice values are per thread on Linux. Raising priority needs the right to
// lower a nice value; without it the thread stays where it is.
void SetCurrentThreadAboveNormal(bool above) {
    static thread_local bool known = false;
    static thread_local int normal = 0;
    id_t tid = id_t(syscall(SYS_gettid));
    if (!known) {
        errno = 0;
        normal = getpriority(PRIO_PROCESS, tid);
        if (errno != 0) return;
        known = true;
    }
    setpriority(PRIO_PROCESS, tid, above ? normal - 5 : normal);
}

} // namespace platform
