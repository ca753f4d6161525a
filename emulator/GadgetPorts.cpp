// The instrument behind a USB MIDI gadget: what the computer sends to the
// gadget's MIDI port comes out of the gadget's raw MIDI device, and what is
// written there arrives at the computer as USB MIDI.

#include "emulator/Ports.h"

#include <cstdio>

#include "emulator/RawMidiDevice.h"
#include "emulator/UsbGadget.h"

namespace Emulator {

namespace {

// The gadget's own card appears as the gadget binds to its controller.
constexpr std::chrono::seconds kCardWait{5};

class CGadgetPorts final : public IPorts {
public:
    CGadgetPorts(std::unique_ptr<CUsbGadget> gadget, IPorts::Bytes received)
        : m_gadget(std::move(gadget)), m_device(m_gadget->CardId(), std::move(received))
    {}

    ~CGadgetPorts() override
    {
        // Switched off: the drum leaves the bus.
        std::string error;
        if (m_plugged && !m_gadget->Unplug(error))
            std::fprintf(stderr, "ERROR: the USB gadget stays plugged in: %s\n", error.c_str());
    }

    bool Plug(const std::string& name, std::string& error)
    {
        if (!m_gadget->Plug(name, error))
            return false;
        m_plugged = true;
        m_where = m_device.AwaitOpen(kCardWait);
        if (m_where.empty()) {
            error = "the sound card \"" + m_gadget->CardId() + "\" of the USB gadget " + m_gadget->Path() +
                    " has no raw MIDI device to open";
            return false;
        }
        return true;
    }

    std::string Where() const override { return "USB gadget " + m_gadget->Path() + " (" + m_where + ")"; }

    void Send(const std::vector<uint8_t>& frame) override { m_device.Send(frame); }

    bool Change(const std::string& name, std::string& error) override
    {
        if (!name.empty())
            return Plug(name, error);
        m_plugged = false;
        return m_gadget->Unplug(error);
    }

private:
    std::unique_ptr<CUsbGadget> m_gadget;
    CRawMidiDevice m_device;
    bool m_plugged = false;
    std::string m_where;
};

}  // namespace

std::unique_ptr<IPorts> OpenGadgetPorts(const std::string& gadgetPath, const std::string& name,
                                        IPorts::Bytes received, std::string& error)
{
    auto gadget = CUsbGadget::Find(gadgetPath, error);
    if (!gadget)
        return nullptr;
    auto ports = std::make_unique<CGadgetPorts>(std::move(gadget), std::move(received));
    if (!ports->Plug(name, error))
        return nullptr;
    return ports;
}

}  // namespace Emulator
