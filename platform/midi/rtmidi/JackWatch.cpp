// The JACK server watch. libjack crashes when a port of a client whose
// server has gone is closed, and RtMidi keeps its JACK client to itself: a
// client of our own learns when the server goes, and ports opened before
// that are then left behind. The same client reads the graph the server runs
// and hears when it changes, so that a connection whose far port went away
// (its program ended, its device was pulled) is known at once.

#include "platform/midi/Backend.h"
#include "platform/midi/rtmidi/Followed.h"
#include "platform/midi/rtmidi/GraphPeriod.h"
#include "platform/midi/rtmidi/Systems.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform::MIDI::Detail::Jack {

namespace {

constexpr auto kConnectionWait = std::chrono::seconds(1);
constexpr auto kCyclesWait = std::chrono::milliseconds(250);
// A change of the graph reaches the clients before the server runs it: the
// connections are looked at for a while after each change.
constexpr auto kChangeSettles = std::chrono::seconds(1);
constexpr auto kChangeLook = std::chrono::milliseconds(5);

void Quiet(const char*) {}

class CWatch {
public:
    CWatch()
    {
        jack_set_error_function(Quiet);
        jack_set_info_function(Quiet);
    }

    uint64_t Watch()
    {
        std::lock_guard lock(m_lock);
        if (!m_client) {
            {
                // The watch outlives every update: it never asks for a period.
                const CClientOpening opening(/*forUpdate*/ false);
                m_client = jack_client_open(ClientName().c_str(), JackNoStartServer, nullptr);
            }
            if (m_client) {
                jack_on_shutdown(m_client, &CWatch::OnShutdown, this);
                jack_set_process_callback(m_client, &CWatch::OnProcess, this);
                jack_set_client_registration_callback(m_client, &CWatch::OnClient, this);
                jack_set_port_registration_callback(m_client, &CWatch::OnPort, this);
                jack_set_port_connect_callback(m_client, &CWatch::OnConnect, this);
                jack_activate(m_client);
            }
        }
        return m_generation;
    }

    bool Gone(uint64_t generation)
    {
        std::lock_guard lock(m_lock);
        return generation != m_generation;
    }

    bool Running()
    {
        Watch();
        std::lock_guard lock(m_lock);
        return m_client != nullptr;
    }

    std::vector<std::string> Connections(const std::string& port)
    {
        std::lock_guard lock(m_lock);
        return ConnectionsLocked(port);
    }

    // 0, following nothing, when no server answers: nothing is known then.
    uint64_t Follow(const std::string& ours, const std::string& theirs, std::function<void()> gone)
    {
        Watch();
        {
            std::lock_guard lock(m_lock);
            if (!m_client)
                return 0;
            if (!m_looker.joinable())
                m_looker = std::thread([this] { Look(); });
        }
        const uint64_t id = m_followed.Add({ours, theirs}, std::move(gone));
        Changed();  // it may have gone already
        return id;
    }

    // Once this returns, the connection's `gone` runs no more.
    void Unfollow(uint64_t id) { m_followed.Forget(id); }

    uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }

private:
    struct CConnection {
        std::string ours;
        std::string theirs;
    };

    std::vector<std::string> ConnectionsLocked(const std::string& port)
    {
        std::vector<std::string> names;
        if (!m_client)
            return names;
        jack_port_t* handle = jack_port_by_name(m_client, port.c_str());
        if (!handle)
            return names;
        if (const char** list = jack_port_get_all_connections(m_client, handle)) {
            for (const char** name = list; *name; ++name)
                names.emplace_back(*name);
            jack_free(list);
        }
        return names;
    }

    static int OnProcess(jack_nframes_t, void* self)
    {
        static_cast<CWatch*>(self)->m_cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    static void OnShutdown(void* self)
    {
        auto* watch = static_cast<CWatch*>(self);
        {
            std::lock_guard lock(watch->m_lock);
            watch->m_client = nullptr;  // dead; closing it is not safe either
            ++watch->m_generation;
        }
        watch->Changed();  // every connection went with the server
    }

    // On JACK's notification thread, which must not be held up: the
    // connections are looked at from a thread of ours.
    static void OnClient(const char*, int, void* self) { static_cast<CWatch*>(self)->Changed(); }
    static void OnPort(jack_port_id_t, int, void* self)
    {
        static_cast<CWatch*>(self)->Changed();
        DevicesChanged();
    }
    static void OnConnect(jack_port_id_t, jack_port_id_t, int, void* self)
    {
        static_cast<CWatch*>(self)->Changed();
    }

    void Changed()
    {
        {
            std::lock_guard lock(m_changeLock);
            m_changed = true;
        }
        m_change.notify_one();
    }

    // The looker: after each change, looks at the followed connections
    // until the graph has been quiet for a while, and tells of each one
    // that is gone.
    void Look()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_changeLock);
        for (;;) {
            m_change.wait(lock, [this] { return m_changed; });
            auto settled = Clock::now();
            while (m_changed || Clock::now() < settled) {
                if (m_changed)
                    settled = Clock::now() + kChangeSettles;
                m_changed = false;
                lock.unlock();
                TellGone();
                lock.lock();
                m_change.wait_for(lock, kChangeLook, [this] { return m_changed; });
            }
        }
    }

    void TellGone()
    {
        m_followed.TellGone([this](const CConnection& connection) {
            std::lock_guard lock(m_lock);
            const std::vector<std::string> names = ConnectionsLocked(connection.theirs);
            return std::find(names.begin(), names.end(), connection.ours) == names.end();
        });
    }

    std::mutex m_lock;
    jack_client_t* m_client = nullptr;
    uint64_t m_generation = 0;
    std::atomic<uint64_t> m_cycles{0};
    CFollowed<CConnection> m_followed;
    std::mutex m_changeLock;
    std::condition_variable m_change;
    bool m_changed = false;
    std::thread m_looker;  // runs as long as the program
};

CWatch& Watch()
{
    static auto* watch = new CWatch;
    return *watch;
}

}  // namespace

bool ServerAnswers() { return Watch().Running(); }

uint64_t WatchServer() { return Watch().Watch(); }

bool ServerGone(uint64_t generation) { return Watch().Gone(generation); }

std::vector<std::string> Connections(const std::string& port) { return Watch().Connections(port); }

CConnectionWatch::CConnectionWatch(const std::string& ours, const std::string& theirs,
                                   std::function<void()> gone)
    : m_id(Watch().Follow(ours, theirs, std::move(gone)))
{}

CConnectionWatch::~CConnectionWatch() { Watch().Unfollow(m_id); }

// JACK applies a new connection only from a later process cycle on, and only
// after a cycle that every client finished (xruns put it off further). A
// client is active before that: what it sends meanwhile leaves through an
// unconnected port and is lost, so the first message after an open, the
// application's first query, would vanish.
std::string AwaitNewConnection(const std::string& port, const std::vector<std::string>& before)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kConnectionWait;
    do {
        for (const std::string& name : Watch().Connections(port))
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                // PipeWire lists a link before it carries anything: its
                // ports still settle their format and buffers.
                AwaitCycles();
                AwaitCycles();
                return name;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
    return {};
}

// Counted on our own client: a callback of another client takes microseconds
// of its cycle, so one under way at the call has ended long before the
// server has run two more.
void AwaitCycles()
{
    using Clock = std::chrono::steady_clock;
    if (!Watch().Running())
        return;
    const uint64_t start = Watch().Cycles();
    const auto deadline = Clock::now() + kCyclesWait;
    while (Watch().Cycles() < start + 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace Platform::MIDI::Detail::Jack
