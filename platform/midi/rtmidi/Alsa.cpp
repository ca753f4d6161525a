// ALSA, asked directly: RtMidi reports a sequencer that does not open on
// stderr, and libasound reports it again through its own handler. RtMidi
// says nothing of ports that come and go, and a port that goes swallows what
// is sent to it: the sequencer's announce port tells of both, read by a
// client of our own on a thread of its own.

#include "platform/midi/Backend.h"
#include "platform/midi/rtmidi/Followed.h"
#include "platform/midi/rtmidi/Systems.h"

#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace Platform::MIDI::Detail::Alsa {

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

class CWatch {
public:
    // False when the sequencer does not open or its announcements cannot
    // be read: nothing is watched then.
    bool Start()
    {
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
            return false;
        snd_seq_set_client_name(m_seq, (ClientName() + " watch").c_str());
        const int port = snd_seq_create_simple_port(m_seq, "announcements",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0 ||
            snd_seq_connect_from(m_seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
            pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
            snd_seq_close(m_seq);
            m_seq = nullptr;
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    uint64_t Follow(int client, int port, std::function<void()> gone)
    {
        const uint64_t id = m_followed.Add({client, port}, std::move(gone));
        // It may have gone before it was followed.
        const char look = 1;
        (void)!write(m_wake[1], &look, 1);
        return id;
    }

    // Once this returns, the port's `gone` runs no more.
    void Unfollow(uint64_t id) { m_followed.Forget(id); }

private:
    struct CAddress {
        int client;
        int port;
    };

    void Run()
    {
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(1 + static_cast<size_t>(count));
        fds[0] = {m_wake[0], POLLIN, 0};
        snd_seq_poll_descriptors(m_seq, &fds[1], static_cast<unsigned>(count), POLLIN);
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;  // a signal
            if (fds[0].revents & POLLIN) {
                char drained[64];
                while (read(m_wake[0], drained, sizeof drained) > 0) {
                }
                m_followed.TellGone([this](const CAddress& f) { return !PortExists(f.client, f.port); });
            }
            ReadAnnouncements();
        }
    }

    void ReadAnnouncements()
    {
        bool changed = false;
        snd_seq_event_t* event = nullptr;
        for (;;) {
            const int status = snd_seq_event_input(m_seq, &event);
            if (status == -ENOSPC) {
                // Announcements were lost: whatever they said is looked at.
                changed = true;
                m_followed.TellGone([this](const CAddress& f) { return !PortExists(f.client, f.port); });
                continue;
            }
            if (status < 0 || !event)
                break;
            const snd_seq_addr_t address = event->data.addr;
            switch (event->type) {
            case SND_SEQ_EVENT_PORT_START: changed = true; break;
            case SND_SEQ_EVENT_PORT_EXIT:
                changed = true;
                m_followed.TellGone(
                    [&](const CAddress& f) { return f.client == address.client && f.port == address.port; });
                break;
            case SND_SEQ_EVENT_CLIENT_EXIT:
                m_followed.TellGone([&](const CAddress& f) { return f.client == address.client; });
                break;
            default: break;
            }
        }
        // Clients alone are not devices: one appears before its ports, and
        // each listing of the ports makes and ends one.
        if (changed)
            DevicesChanged();
    }

    bool PortExists(int client, int port)
    {
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        return snd_seq_get_any_port_info(m_seq, client, port, info) >= 0;
    }

    snd_seq_t* m_seq = nullptr;
    int m_wake[2] = {-1, -1};  // a byte asks the thread to look at the followed ports
    CFollowed<CAddress> m_followed;
    std::thread m_thread;  // runs as long as the program
};

// Null until the sequencer has opened once.
std::mutex g_watchLock;
CWatch* g_watch = nullptr;

CWatch* Watch()
{
    std::lock_guard lock(g_watchLock);
    return g_watch;
}

}  // namespace

bool SequencerOpens()
{
    static const bool quiet = [] {
        snd_lib_error_set_handler(Quiet);
        return true;
    }();
    (void)quiet;
    // Opened as RtMidi opens it.
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_close(sequencer);
    std::lock_guard lock(g_watchLock);
    if (!g_watch) {
        auto* watch = new CWatch;  // told from its thread as long as the program runs
        if (watch->Start())
            g_watch = watch;
        else
            delete watch;
    }
    return true;
}

CPortWatch::CPortWatch(int client, int port, std::function<void()> gone)
{
    if (CWatch* watch = Watch())
        m_id = watch->Follow(client, port, std::move(gone));
}

CPortWatch::~CPortWatch()
{
    if (CWatch* watch = Watch(); watch && m_id)
        watch->Unfollow(m_id);
}

}  // namespace Platform::MIDI::Detail::Alsa
