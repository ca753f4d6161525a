// Ports this process offers to other programs: an RtMidi virtual input and
// output of one name, on the first API that can carry them.

#include "platform/midi/OfferedPorts.h"

#include "platform/midi/rtmidi/Api.h"

#include <algorithm>

namespace Platform::MIDI::Detail {

namespace {

class COfferedPorts final : public IOfferedPorts {
public:
    COfferedPorts(RtMidi::Api api, OfferedInput input)
        : m_api(api), m_relay(std::move(input)), m_in(api), m_out(api)
    {}

    bool Open(const std::string& name)
    {
        if (!m_in || !m_out)
            return false;
        try {
            // RtMidi reports a failed virtual port only through its error
            // callback.
            m_reports.Listen(*m_in);
            m_reports.Listen(*m_out);
            RelayInput(*m_in, m_relay);
            m_in->openVirtualPort(name);
            m_out->openVirtualPort(name);
        } catch (...) {
            return false;
        }
        return !m_reports.Failed();
    }

    void Send(const uint8_t* bytes, size_t length) override
    {
        try {
            m_out->sendMessage(bytes, length);
        } catch (...) {
            // Output has no way back: a port that broke off loses the message.
        }
    }

    std::string Api() const override { return RtMidi::getApiName(m_api); }

private:
    const RtMidi::Api m_api;
    CMessageRelay m_relay;     // outlives m_in, whose callback feeds it
    CRtMidiReports m_reports;  // outlives both ports, which report to it
    CHeldPort<RtMidiIn> m_in;
    CHeldPort<RtMidiOut> m_out;
};

}  // namespace

std::unique_ptr<IOfferedPorts> OfferSystemPorts(const std::string& name, OfferedInput input)
{
    std::vector<RtMidi::Api> apis = CompiledApis();
    // JACK first: where a server runs, that is where other programs look.
    std::stable_partition(apis.begin(), apis.end(), [](RtMidi::Api api) { return api == RtMidi::UNIX_JACK; });
    for (RtMidi::Api api : apis) {
        if (!CanStart(api))
            continue;
        auto ports = std::make_unique<COfferedPorts>(api, input);
        if (ports->Open(name))
            return ports;
    }
    return nullptr;
}

}  // namespace Platform::MIDI::Detail
