// The RtMidi backend: every compiled API that starts here contributes its
// ports (Listing.cpp); an open connects one of them to an input core or
// gives a way to send to it.

#include "platform/midi/Backend.h"

#include "platform/midi/InputCore.h"
#include "platform/midi/rtmidi/Api.h"
#include "platform/midi/rtmidi/Listing.h"
#include "platform/midi/rtmidi/PortNames.h"
#include "platform/midi/rtmidi/Systems.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Platform::MIDI::Detail {

namespace {

// What our own end of a connection is called in the other program's view.
constexpr const char* kInPortName = "Kettlor In";
constexpr const char* kOutPortName = "Kettlor Out";

// Opens the port whose RtMidi name is still `key`; its number may have
// moved. Over JACK it returns once the server runs the new connection, and
// names our end of it in `ours`.
template <class T>
Result OpenByName(T& midi, RtMidi::Api api, const std::string& key, const char* portName, std::string& ours)
{
    // Why an open failed RtMidi says in words only, through the callback.
    CRtMidiReports reports;
    reports.Listen(midi);
    struct CQuietAgain {
        T& midi;
        ~CQuietAgain() { midi.setErrorCallback(IgnoreRtMidiError, nullptr); }
    } quietAgain{midi};
    try {
        const unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (midi.getPortName(i) != key)
                continue;
            const bool jack = api == RtMidi::UNIX_JACK;
            const std::vector<std::string> before =
                jack ? Jack::Connections(key) : std::vector<std::string>{};
            midi.openPort(i, portName);
            if (!midi.isPortOpen())
                return reports.Failure(kError);
            if (jack)
                ours = Jack::AwaitNewConnection(key, before);
            return kNoError;
        }
    } catch (...) {
        return reports.Failure(kError);
    }
    return kBadDeviceId;
}

// Tells `gone` when the port `key` goes away while open, where its system
// says so: over JACK when the server no longer runs our connection `ours` to
// it, over ALSA when the sequencer announces that it or its client exited.
// Elsewhere a port that goes is seen only when RtMidi refuses a message to
// it.
std::unique_ptr<CGoneWatch> WatchPort(RtMidi::Api api, const std::string& ours, const std::string& key,
                                      std::function<void()> gone)
{
    if (api == RtMidi::UNIX_JACK && !ours.empty())
        return std::make_unique<Jack::CConnectionWatch>(ours, key, std::move(gone));
    if (api == RtMidi::LINUX_ALSA)
        if (const auto address = AlsaAddressOf(key))
            return std::make_unique<Alsa::CPortWatch>(address->client, address->port, std::move(gone));
    return nullptr;
}

class CInLink final : public IInputLink {
public:
    CInLink(std::unique_ptr<CMessageRelay> relay, CHeldPort<RtMidiIn> port, CInputCore& core, RtMidi::Api api,
            const std::string& ours, const std::string& key)
        : m_relay(std::move(relay)), m_port(std::move(port)),
          m_watch(WatchPort(api, ours, key, [this, &core] {
              // What came before the port went is handed on first.
              m_relay->Drain();
              core.Disconnect();
          }))
    {}

private:
    // Declared first: it outlives the RtMidi object whose callback feeds it.
    std::unique_ptr<CMessageRelay> m_relay;
    CHeldPort<RtMidiIn> m_port;
    std::unique_ptr<CGoneWatch> m_watch;  // goes first: it drains the relay
};

class COutLink final : public IOutputLink {
public:
    COutLink(CHeldPort<RtMidiOut> port, RtMidi::Api api, std::string ours, std::string key)
        : m_port(std::move(port)), m_api(api), m_ours(std::move(ours)), m_key(std::move(key))
    {
        m_reports.Listen(*m_port);
    }

    void WatchGone(std::function<void()> gone) override
    {
        m_watch = WatchPort(m_api, m_ours, m_key, [this, gone = std::move(gone)] {
            m_gone.store(true);
            gone();
        });
    }

    Result Close() override
    {
        m_watch.reset();
        return kNoError;
    }

    Result Send(const uint8_t* bytes, size_t length) override
    {
        if (m_gone.load())
            return kGone;
        m_reports.Clear();
        try {
            m_port->sendMessage(bytes, length);
        } catch (...) {
            // RtMidi reports through m_reports; anything else broke as well.
            return m_reports.Failure(kError);
        }
        return m_reports.Failure();
    }

private:
    CRtMidiReports m_reports;  // outlives the port, which reports to it
    std::atomic<bool> m_gone{false};
    CHeldPort<RtMidiOut> m_port;
    const RtMidi::Api m_api;
    const std::string m_ours;
    const std::string m_key;
    std::unique_ptr<CGoneWatch> m_watch;  // goes first: it tells of m_gone
};

class CRtMidiBackend final : public IBackend {
public:
    void ListInputs(std::vector<PortInfo>& ports) override { ListRtMidiInputs(this, ports); }
    void ListOutputs(std::vector<PortInfo>& ports) override { ListRtMidiOutputs(this, ports); }

    Result OpenInput(const PortInfo& port, CInputCore& core, std::unique_ptr<IInputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        auto relay = std::make_unique<CMessageRelay>(
            [&core](const uint8_t* bytes, size_t length) { core.Feed(bytes, length); });
        CHeldPort<RtMidiIn> midi(api, /*forUpdate*/ true);
        if (!midi)
            return kError;
        try {
            RelayInput(*midi, *relay);
        } catch (...) {
            return kError;
        }
        std::string ours;
        if (Result result = OpenByName(*midi, api, port.key, kInPortName, ours))
            return result;
        link = std::make_unique<CInLink>(std::move(relay), std::move(midi), core, api, ours, port.key);
        return kNoError;
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        CHeldPort<RtMidiOut> midi(api, /*forUpdate*/ true);
        if (!midi)
            return kError;
        std::string ours;
        if (Result result = OpenByName(*midi, api, port.key, kOutPortName, ours))
            return result;
        link = std::make_unique<COutLink>(std::move(midi), api, ours, port.key);
        return kNoError;
    }
};

}  // namespace

IBackend& SystemBackend()
{
    static auto* backend = new CRtMidiBackend;
    return *backend;
}

Result SystemErrorText(bool, Result, char*, unsigned) { return kInvalidParam; }

}  // namespace Platform::MIDI::Detail
