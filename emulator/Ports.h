#pragma once
// What carries the instrument's frames to the programs that update it and
// back: MIDI ports of its own (on the virtual bus, offered to other programs
// through JACK or the ALSA sequencer), or a USB MIDI gadget, which the
// computer sees as a drum on a USB cable. kettlor-emulator uses one of them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Emulator {

class IPorts {
public:
    /// Receives what arrives on the instrument's MIDI input, on a thread of
    /// the ports, in any chunking.
    using Bytes = std::function<void(const uint8_t* bytes, size_t length)>;

    virtual ~IPorts() = default;
    /// Where the ports are, for the program's "ready" line.
    virtual std::string Where() const = 0;
    /// Sends one whole frame; dropped while the ports are away.
    virtual void Send(const std::vector<uint8_t>& frame) = 0;
    /// The ports go (`name` empty) or come back under `name`; false, with
    /// the reason in `error`, when they could not. Not called at the same
    /// time as Send.
    virtual bool Change(const std::string& name, std::string& error) = 0;
};

/// Ports `name` on the virtual bus, published to other programs. Null, with
/// the reason in `error`, when no MIDI system here can offer them.
std::unique_ptr<IPorts> OpenBusPorts(const std::string& name, IPorts::Bytes received, std::string& error);

/// The USB gadget made at `gadgetPath` (configfs), plugged in under the
/// product name `name` and unplugged when this goes; the instrument speaks
/// through its MIDI function's raw MIDI device. Null, with the reason in
/// `error`, when the gadget is not there or does not plug in.
std::unique_ptr<IPorts> OpenGadgetPorts(const std::string& gadgetPath, const std::string& name,
                                        IPorts::Bytes received, std::string& error);

}  // namespace Emulator
