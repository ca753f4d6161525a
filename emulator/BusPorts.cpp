// The instrument's own ports on the virtual bus, offered to other programs,
// and the link through which it uses them like any program would.

#include "emulator/Ports.h"

#include "emulator/ServiceLink.h"
#include "platform/midi/VirtualBus.h"

namespace Emulator {

namespace {

class CBusPorts final : public IPorts {
public:
    explicit CBusPorts(IPorts::Bytes received) : m_received(std::move(received)) {}

    bool Open(const std::string& name, std::string& error)
    {
        m_published = Platform::MIDI::Virtual::Publish(name);
        if (!m_published) {
            error = "no MIDI system can offer ports here: neither a JACK server runs nor the ALSA sequencer "
                    "is there.";
            return false;
        }
        m_api = m_published->Api();
        m_link = CServiceLink::Open(name, "virtual", m_received, error);
        return m_link != nullptr;
    }

    std::string Where() const override { return m_api; }

    void Send(const std::vector<uint8_t>& frame) override
    {
        if (m_link)
            m_link->Send(frame);
    }

    bool Change(const std::string& name, std::string& error) override
    {
        m_link.reset();
        m_published.reset();
        return name.empty() || Open(name, error);
    }

private:
    IPorts::Bytes m_received;
    std::string m_api;
    std::unique_ptr<Platform::MIDI::Virtual::CPublished> m_published;
    std::unique_ptr<CServiceLink> m_link;  // goes first: it uses the published devices
};

}  // namespace

std::unique_ptr<IPorts> OpenBusPorts(const std::string& name, IPorts::Bytes received, std::string& error)
{
    auto ports = std::make_unique<CBusPorts>(std::move(received));
    if (!ports->Open(name, error))
        return nullptr;
    return ports;
}

}  // namespace Emulator
