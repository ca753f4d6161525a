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
    explicit CInLink(std::unique_ptr<RtMidiIn> midi) : m_midi(std::move(midi)) {}
    ~CInLink() override
    {
        try {
            m_midi->closePort();
            m_midi->cancelCallback();
        } catch (...) {
        }
        m_midi.reset();
    }

private:
    std::unique_ptr<RtMidiIn> m_midi;
};

class COutLink final : public IOutputLink {
public:
    explicit COutLink(std::unique_ptr<RtMidiOut> midi) : m_midi(std::move(midi)) {}
    ~COutLink() override
    {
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
        auto midi = Make<RtMidiIn>(static_cast<RtMidi::Api>(port.id));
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
        link = std::make_unique<CInLink>(std::move(midi));
        return kNoError;
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        auto midi = Make<RtMidiOut>(static_cast<RtMidi::Api>(port.id));
        if (!midi)
            return kError;
        if (Result result = OpenByName(*midi, port.key, "Kettlor Out"))
            return result;
        link = std::make_unique<COutLink>(std::move(midi));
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
