// RtMidi: every compiled API that starts here contributes its ports. An API
// that cannot start (no sequencer device, no JACK server) contributes none,
// silently: RtMidi, ALSA and JACK would otherwise talk on stderr.

#include "Backend.h"
#include "InputCore.h"

#include <rtmidi/RtMidi.h>

#if KETTLOR_MIDI_ALSA
#include <alsa/asoundlib.h>
#endif
#if KETTLOR_MIDI_JACK
#include <jack/jack.h>
#endif

#include <iostream>
#include <mutex>
#include <streambuf>

namespace Platform::MIDI::Detail {

namespace {

// Our own ports are never devices of ours.
const char* const kClientName = "Kettlor OS Update";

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

// RtMidi's JACK API opens its client with JackNoStartServer, so no server
// is ever started from here.
template <class T>
std::unique_ptr<T> Make(RtMidi::Api api)
{
    std::lock_guard lock(ConstructLock());
    SilenceLibraries();
    CNullBuffer null;
    std::streambuf* old = std::cerr.rdbuf(&null);
    std::unique_ptr<T> midi;
    try {
        midi = std::make_unique<T>(api, kClientName);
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
                if (SplitPortName(apiName, raw).client == kClientName)
                    continue;
                ports.push_back({backend, ProductNameFromPort(apiName, raw), apiName, raw, api});
            }
        } catch (...) {
        }
    }
}

// Opens the port whose RtMidi name is still `key`; its number may have moved.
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
            m_client = jack_client_open(kClientName, JackNoStartServer, nullptr);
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

template <class T>
Result OpenByName(T& midi, const std::string& key, const char* portName)
{
    try {
        unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (midi.getPortName(i) == key) {
                midi.openPort(i, portName);
                return midi.isPortOpen() ? kNoError : kError;
            }
        }
    } catch (...) {
        return kError;
    }
    return kBadDeviceId;
}

class CInLink final : public IInputLink {
public:
    CInLink(std::unique_ptr<RtMidiIn> midi, CLifeline lifeline) : m_midi(std::move(midi)), m_lifeline(lifeline) {}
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
    std::unique_ptr<RtMidiIn> m_midi;
    CLifeline m_lifeline;
};

class COutLink final : public IOutputLink {
public:
    COutLink(std::unique_ptr<RtMidiOut> midi, CLifeline lifeline) : m_midi(std::move(midi)), m_lifeline(lifeline) {}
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

void OnMessage(double, std::vector<unsigned char>* message, void* core)
{
    if (message && !message->empty())
        static_cast<CInputCore*>(core)->Feed(message->data(), message->size());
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
        try {
            midi->ignoreTypes(false, true, true);  // SysEx on; clock and sensing off
            midi->setCallback(OnMessage, &core);
        } catch (...) {
            return kError;
        }
        if (Result result = OpenByName(*midi, port.key, "Kettlor In"))
            return result;
        link = std::make_unique<CInLink>(std::move(midi), lifeline);
        return kNoError;
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        CLifeline lifeline(api);
        auto midi = Make<RtMidiOut>(api);
        if (!midi)
            return kError;
        if (Result result = OpenByName(*midi, port.key, "Kettlor Out"))
            return result;
        link = std::make_unique<COutLink>(std::move(midi), lifeline);
        return kNoError;
    }
};

} // namespace

IBackend& RtMidiBackend()
{
    static auto* backend = new CRtMidiBackend;
    return *backend;
}

} // namespace Platform::MIDI::Detail
