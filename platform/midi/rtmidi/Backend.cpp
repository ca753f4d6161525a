// The RtMidi backend: every compiled API that starts here contributes its
// ports (Listing.cpp); an open connects one of them to an input core or
// gives a way to send to it.

#include "platform/midi/Backend.h"

#include "platform/midi/InputCore.h"
#include "platform/midi/rtmidi/Api.h"
#include "platform/midi/rtmidi/Listing.h"
#include "platform/midi/rtmidi/Systems.h"

namespace Platform::MIDI::Detail {

namespace {

// What our own end of a connection is called in the other program's view.
constexpr const char* kInPortName = "Kettlor In";
constexpr const char* kOutPortName = "Kettlor Out";

// Opens the port whose RtMidi name is still `key`; its number may have
// moved. Over JACK it returns once the server runs the new connection.
template <class T>
Result OpenByName(T& midi, RtMidi::Api api, const std::string& key, const char* portName)
{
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
                return kError;
            if (jack)
                Jack::AwaitNewConnection(key, before);
            return kNoError;
        }
    } catch (...) {
        return kError;
    }
    return kBadDeviceId;
}

class CInLink final : public IInputLink {
public:
    CInLink(std::unique_ptr<CMessageRelay> relay, CHeldPort<RtMidiIn> port)
        : m_relay(std::move(relay)), m_port(std::move(port))
    {}

private:
    // Declared first: it outlives the RtMidi object whose callback feeds it.
    std::unique_ptr<CMessageRelay> m_relay;
    CHeldPort<RtMidiIn> m_port;
};

class COutLink final : public IOutputLink {
public:
    explicit COutLink(CHeldPort<RtMidiOut> port) : m_port(std::move(port)) {}

    Result Send(const uint8_t* bytes, size_t length) override
    {
        try {
            m_port->sendMessage(bytes, length);
            return kNoError;
        } catch (...) {
            return kError;  // the port broke off
        }
    }

private:
    CHeldPort<RtMidiOut> m_port;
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
        CHeldPort<RtMidiIn> midi(api);
        if (!midi)
            return kError;
        try {
            RelayInput(*midi, *relay);
        } catch (...) {
            return kError;
        }
        if (Result result = OpenByName(*midi, api, port.key, kInPortName))
            return result;
        link = std::make_unique<CInLink>(std::move(relay), std::move(midi));
        return kNoError;
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        auto api = static_cast<RtMidi::Api>(port.id);
        CHeldPort<RtMidiOut> midi(api);
        if (!midi)
            return kError;
        if (Result result = OpenByName(*midi, api, port.key, kOutPortName))
            return result;
        link = std::make_unique<COutLink>(std::move(midi));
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
