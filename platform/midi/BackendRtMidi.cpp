// RtMidi: every compiled API that starts here contributes its ports. An API
// that cannot start (no sequencer device, no JACK server) contributes none,
// silently: RtMidi, ALSA and JACK would otherwise talk on stderr.

#include "Backend.h"
#include "InputCore.h"
#include "Relay.h"

#include <rtmidi/RtMidi.h>

#if KETTLOR_MIDI_ALSA
#include <alsa/asoundlib.h>
#endif
#if KETTLOR_MIDI_JACK
#include <jack/jack.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>

namespace Platform::MIDI::Detail {

namespace {

// Our own ports are never devices of ours: ports of clients carrying this
// process's client name are left out of the lists.
struct CClientName {
    std::mutex lock;
    std::string name = "Kettlor OS Update";
};

CClientName& ClientNameStore()
{
    static auto* store = new CClientName;
    return *store;
}

std::string ClientName()
{
    CClientName& store = ClientNameStore();
    std::lock_guard lock(store.lock);
    return store.name;
}

class CNullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

#if KETTLOR_MIDI_ALSA
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#if KETTLOR_MIDI_JACK
void QuietJack(const char*) {}
#endif

void QuietRtMidi(RtMidiError::Type, const std::string&, void*) {}

// Guards std::cerr while RtMidi objects are built: their constructors report
// before an error callback can be installed.
std::mutex& ConstructLock()
{
    static std::mutex lock;
    return lock;
}

void SilenceLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if KETTLOR_MIDI_ALSA
        snd_lib_error_set_handler(QuietAlsa);
#endif
#if KETTLOR_MIDI_JACK
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
#endif
    });
}

bool ServerAnswers(RtMidi::Api api);

// RtMidi's JACK API opens its client with JackNoStartServer, so no server
// is ever started from here.
template <class T>
std::unique_ptr<T> Make(RtMidi::Api api)
{
    if (!ServerAnswers(api))
        return nullptr;
    std::lock_guard lock(ConstructLock());
    SilenceLibraries();
    CNullBuffer null;
    std::streambuf* old = std::cerr.rdbuf(&null);
    std::unique_ptr<T> midi;
    try {
        midi = std::make_unique<T>(api, ClientName());
        midi->setErrorCallback(QuietRtMidi, nullptr);
    } catch (...) {
        midi.reset();
    }
    std::cerr.rdbuf(old);
    return midi;
}

std::vector<RtMidi::Api> UsableApis()
{
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::vector<RtMidi::Api> apis;
    for (RtMidi::Api api : compiled)
        if (api != RtMidi::RTMIDI_DUMMY && api != RtMidi::UNSPECIFIED)
            apis.push_back(api);
    return apis;
}

template <class T>
void List(std::vector<PortInfo>& ports, IBackend* backend)
{
    const std::string own = ClientName();
    for (RtMidi::Api api : UsableApis()) {
        std::unique_ptr<T> midi = Make<T>(api);
        if (!midi)
            continue;
        std::string apiName = RtMidi::getApiName(api);
        try {
            unsigned count = midi->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string raw = midi->getPortName(i);
                if (raw.empty())
                    continue;
                if (SplitPortName(apiName, raw).client == own)
                    continue;
                ports.push_back({backend, ProductNameFromPort(apiName, raw), apiName, raw, api});
            }
        } catch (...) {
        }
    }
}

#if KETTLOR_MIDI_JACK
// libjack crashes when a port of a client whose server has gone is closed,
// and RtMidi keeps its JACK client to itself. A client of our own learns
// when the server goes; ports opened before that are then abandoned.
class CJackWatch {
public:
    // The generation of the server running now; watches it from then on.
    uint64_t Watch()
    {
        std::lock_guard lock(m_lock);
        if (!m_client) {
            m_client = jack_client_open(ClientName().c_str(), JackNoStartServer, nullptr);
            if (m_client) {
                jack_on_shutdown(m_client, &CJackWatch::OnShutdown, this);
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

    // Whether a server answers; the first look starts the watch.
    bool Running()
    {
        Watch();
        std::lock_guard lock(m_lock);
        return m_client != nullptr;
    }

    // The ports connected to `port` in the graph the server runs now (not
    // one it has been asked for and not yet switched to).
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

private:
    static void OnShutdown(void* self)
    {
        auto* watch = static_cast<CJackWatch*>(self);
        std::lock_guard lock(watch->m_lock);
        watch->m_client = nullptr;  // dead; closing it is not safe either
        ++watch->m_generation;
    }

    std::mutex m_lock;
    jack_client_t* m_client = nullptr;
    uint64_t m_generation = 0;
};

CJackWatch& JackWatch()
{
    static auto* watch = new CJackWatch;
    return *watch;
}
#endif

// RtMidi's JACK API leaks a ring buffer each time it looks for a server
// that is not there, so it is asked only while one answers.
bool ServerAnswers(RtMidi::Api api)
{
#if KETTLOR_MIDI_JACK
    if (api == RtMidi::UNIX_JACK)
        return JackWatch().Running();
#else
    (void)api;
#endif
    return true;
}

// Where the port lives: a JACK port outlives its server only as memory.
class CLifeline {
public:
    explicit CLifeline(RtMidi::Api api)
    {
#if KETTLOR_MIDI_JACK
        m_jack = api == RtMidi::UNIX_JACK;
        if (m_jack) {
            std::lock_guard lock(ConstructLock());
            SilenceLibraries();
            m_generation = JackWatch().Watch();
        }
#else
        (void)api;
#endif
    }

    bool ServerGone() const
    {
#if KETTLOR_MIDI_JACK
        return m_jack && JackWatch().Gone(m_generation);
#else
        return false;
#endif
    }

private:
    bool m_jack = false;
    uint64_t m_generation = 0;
};

#if KETTLOR_MIDI_JACK
// JACK applies a new connection only from a later process cycle on, and only
// after a cycle that every client finished (xruns put it off further). Our
// client is active before that: what it sends meanwhile leaves through an
// unconnected port and is lost, so the first message after an open, the
// application's first query, would vanish. An open over JACK therefore
// returns once the server runs with the new connection of `far` (one that
// was not there before), or after a bounded wait.
void AwaitJackConnection(const std::string& far, const std::vector<std::string>& before)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    do {
        for (const std::string& name : JackWatch().Connections(far))
            if (std::find(before.begin(), before.end(), name) == before.end())
                return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < deadline);
}
#endif

// Opens the port whose RtMidi name is still `key`; its number may have moved.
template <class T>
Result OpenByName(T& midi, RtMidi::Api api, const std::string& key, const char* portName)
{
    try {
        unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (midi.getPortName(i) != key)
                continue;
#if KETTLOR_MIDI_JACK
            const bool jack = api == RtMidi::UNIX_JACK;
            const std::vector<std::string> before =
                jack ? JackWatch().Connections(key) : std::vector<std::string>{};
#else
            (void)api;
#endif
            midi.openPort(i, portName);
            if (!midi.isPortOpen())
                return kError;
#if KETTLOR_MIDI_JACK
            if (jack)
                AwaitJackConnection(key, before);
#endif
            return kNoError;
        }
    } catch (...) {
        return kError;
    }
    return kBadDeviceId;
}

class CInLink final : public IInputLink {
public:
    CInLink(std::unique_ptr<RtMidiIn> midi, std::unique_ptr<CMessageRelay> relay, CLifeline lifeline)
        : m_relay(std::move(relay)), m_midi(std::move(midi)), m_lifeline(lifeline)
    {}
    ~CInLink() override
    {
        if (m_lifeline.ServerGone()) {
            (void)m_midi.release();  // left behind on purpose; its thread is gone with the server
            return;
        }
        try {
            m_midi->closePort();
            m_midi->cancelCallback();
        } catch (...) {
        }
        m_midi.reset();
    }

private:
    // Declared first: it outlives the RtMidi object whose callback feeds it.
    std::unique_ptr<CMessageRelay> m_relay;
    std::unique_ptr<RtMidiIn> m_midi;
    CLifeline m_lifeline;
};

class COutLink final : public IOutputLink {
public:
    COutLink(std::unique_ptr<RtMidiOut> midi, CLifeline lifeline)
        : m_midi(std::move(midi)), m_lifeline(lifeline)
    {}
    ~COutLink() override
    {
        if (m_lifeline.ServerGone()) {
            (void)m_midi.release();  // left behind on purpose
            return;
        }
        try {
            m_midi->closePort();
        } catch (...) {
        }
    }

    void Send(const uint8_t* bytes, size_t length) override
    {
        try {
            m_midi->sendMessage(bytes, length);
        } catch (...) {
        }
    }

private:
    std::unique_ptr<RtMidiOut> m_midi;
    CLifeline m_lifeline;
};

// On JACK's realtime thread for JACK ports: hand over, never wait.
void OnMessage(double, std::vector<unsigned char>* message, void* relay)
{
    if (message && !message->empty())
        static_cast<CMessageRelay*>(relay)->Push(message->data(), message->size());
}

class CRtMidiBackend final : public IBackend {
public:
    void ListInputs(std::vector<PortInfo>& ports) override { List<RtMidiIn>(ports, this); }
    void ListOutputs(std::vector<PortInfo>& ports) override { List<RtMidiOut>(ports, this); }

    Result OpenInput(const PortInfo& port, CInputCore& core, std::unique_ptr<IInputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        CLifeline lifeline(api);
        auto midi = Make<RtMidiIn>(api);
        if (!midi)
            return kError;
        auto relay = std::make_unique<CMessageRelay>(
            [&core](const uint8_t* bytes, size_t length) { core.Feed(bytes, length); });
        try {
            midi->ignoreTypes(false, true, true);  // SysEx on; clock and sensing off
            midi->setCallback(OnMessage, relay.get());
        } catch (...) {
            return kError;
        }
        if (Result result = OpenByName(*midi, api, port.key, "Kettlor In")) {
            // Closing it before the relay goes: no callback may be left running.
            midi.reset();
            return result;
        }
        link = std::make_unique<CInLink>(std::move(midi), std::move(relay), lifeline);
        return kNoError;
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        CLifeline lifeline(api);
        auto midi = Make<RtMidiOut>(api);
        if (!midi)
            return kError;
        if (Result result = OpenByName(*midi, api, port.key, "Kettlor Out"))
            return result;
        link = std::make_unique<COutLink>(std::move(midi), lifeline);
        return kNoError;
    }
};

// RtMidi reports a failed virtual port only through its error callback.
void NoteFailure(RtMidiError::Type type, const std::string&, void* failed)
{
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        static_cast<std::atomic<bool>*>(failed)->store(true);
}

class COfferedPorts final : public IOfferedPorts {
public:
    COfferedPorts(RtMidi::Api api, OfferedInput input)
        : m_api(api), m_relay(std::move(input)), m_lifeline(api)
    {}

    ~COfferedPorts() override
    {
        if (m_lifeline.ServerGone()) {
            (void)m_in.release();  // left behind on purpose, as the links' are
            (void)m_out.release();
            return;
        }
        try {
            if (m_in) {
                m_in->closePort();
                m_in->cancelCallback();
            }
            if (m_out)
                m_out->closePort();
        } catch (...) {
        }
    }

    bool Open(const std::string& name)
    {
        m_in = Make<RtMidiIn>(m_api);
        m_out = Make<RtMidiOut>(m_api);
        if (!m_in || !m_out)
            return false;
        try {
            m_in->setErrorCallback(NoteFailure, &m_failed);
            m_out->setErrorCallback(NoteFailure, &m_failed);
            m_in->ignoreTypes(false, true, true);
            m_in->setCallback(OnMessage, &m_relay);
            m_in->openVirtualPort(name);
            m_out->openVirtualPort(name);
        } catch (...) {
            return false;
        }
        return !m_failed.load();
    }

    void Send(const uint8_t* bytes, size_t length) override
    {
        try {
            m_out->sendMessage(bytes, length);
        } catch (...) {
        }
    }

    std::string Api() const override { return RtMidi::getApiName(m_api); }

private:
    const RtMidi::Api m_api;
    CMessageRelay m_relay;  // outlives m_in, whose callback feeds it
    std::atomic<bool> m_failed{false};
    CLifeline m_lifeline;
    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
};

}  // namespace

void SetRtMidiClientName(std::string name)
{
    CClientName& store = ClientNameStore();
    std::lock_guard lock(store.lock);
    store.name = std::move(name);
}

std::unique_ptr<IOfferedPorts> OfferRtMidiPorts(const std::string& name, OfferedInput input)
{
    std::vector<RtMidi::Api> apis = UsableApis();
    // JACK first: where a server runs, that is where other programs look.
    std::stable_partition(apis.begin(), apis.end(), [](RtMidi::Api api) { return api == RtMidi::UNIX_JACK; });
    for (RtMidi::Api api : apis) {
#if KETTLOR_MIDI_JACK
        if (api == RtMidi::UNIX_JACK) {
            std::lock_guard lock(ConstructLock());
            SilenceLibraries();
            if (!JackWatch().Running())
                continue;
        }
#endif
        auto ports = std::make_unique<COfferedPorts>(api, input);
        if (ports->Open(name))
            return ports;
    }
    return nullptr;
}

IBackend& RtMidiBackend()
{
    static auto* backend = new CRtMidiBackend;
    return *backend;
}

}  // namespace Platform::MIDI::Detail
