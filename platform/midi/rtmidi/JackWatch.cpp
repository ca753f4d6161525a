// The JACK server watch. libjack crashes when a port of a client whose
// server has gone is closed, and RtMidi keeps its JACK client to itself: a
// client of our own learns when the server goes, and ports opened before
// that are then left behind. The same client reads the graph the server runs.

#include "platform/midi/Backend.h"
#include "platform/midi/rtmidi/Systems.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Platform::MIDI::Detail::Jack {

namespace {

constexpr auto kConnectionWait = std::chrono::seconds(1);
constexpr auto kCyclesWait = std::chrono::milliseconds(250);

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
            m_client = jack_client_open(ClientName().c_str(), JackNoStartServer, nullptr);
            if (m_client) {
                jack_on_shutdown(m_client, &CWatch::OnShutdown, this);
                jack_set_process_callback(m_client, &CWatch::OnProcess, this);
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
        std::vector<std::string> names;
        std::lock_guard lock(m_lock);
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

    uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }

private:
    static int OnProcess(jack_nframes_t, void* self)
    {
        static_cast<CWatch*>(self)->m_cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    static void OnShutdown(void* self)
    {
        auto* watch = static_cast<CWatch*>(self);
        std::lock_guard lock(watch->m_lock);
        watch->m_client = nullptr;  // dead; closing it is not safe either
        ++watch->m_generation;
    }

    std::mutex m_lock;
    jack_client_t* m_client = nullptr;
    uint64_t m_generation = 0;
    std::atomic<uint64_t> m_cycles{0};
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

// JACK applies a new connection only from a later process cycle on, and only
// after a cycle that every client finished (xruns put it off further). A
// client is active before that: what it sends meanwhile leaves through an
// unconnected port and is lost, so the first message after an open, the
// application's first query, would vanish.
void AwaitNewConnection(const std::string& port, const std::vector<std::string>& before)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kConnectionWait;
    do {
        for (const std::string& name : Watch().Connections(port))
            if (std::find(before.begin(), before.end(), name) == before.end())
                return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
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
