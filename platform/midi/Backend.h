#pragma once
// What the numbered service needs of a backend: list its ports, connect one
// to an input core, or give a way to send to one. Internal to platform/midi.

#include "MidiService.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::MIDI::Detail {

class CInputCore;
class IBackend;

/// One port as a backend lists it.
struct PortInfo {
    IBackend* backend = nullptr;
    std::string productName;  ///< already stable across re-plugging; not yet cut
    std::string api;          ///< "virtual", "alsa", "jack"
    std::string key;          ///< the backend's own identity of the port
    uint64_t id = 0;          ///< ditto, for backends that number their ports
};

/// An open connection from a port into an input core. Destroying it stops
/// delivery: once the destructor returns, the core is fed no more.
class IInputLink {
public:
    virtual ~IInputLink() = default;
};

/// An open connection to an output port.
class IOutputLink {
public:
    virtual ~IOutputLink() = default;
    /// Called on the device's output worker, one message at a time.
    virtual void Send(const uint8_t* bytes, size_t length) = 0;
};

class IBackend {
public:
    virtual ~IBackend() = default;
    /// Appends the backend's ports in a stable order.
    virtual void ListInputs(std::vector<PortInfo>& ports) = 0;
    virtual void ListOutputs(std::vector<PortInfo>& ports) = 0;
    virtual Result OpenInput(const PortInfo& port, CInputCore& core, std::unique_ptr<IInputLink>& link) = 0;
    virtual Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) = 0;
};

IBackend& VirtualBackend();
IBackend& RtMidiBackend();

/// The client name of every RtMidi port of this process.
void SetRtMidiClientName(std::string name);

/// A pair of ports this process offers to other programs: other programs
/// send into its input and listen to its output.
class IOfferedPorts {
public:
    virtual ~IOfferedPorts() = default;
    /// Sends one message out of the output port; any thread, one at a time.
    virtual void Send(const uint8_t* bytes, size_t length) = 0;
    /// The API that carries the ports: "jack" or "alsa".
    virtual std::string Api() const = 0;
};

/// Bytes that arrive at an offered input, on the API's thread.
using OfferedInput = std::function<void(const uint8_t* bytes, size_t length)>;

/// Creates RtMidi virtual ports named `name`, input and output, on the first
/// API that can offer them: JACK when a server runs, else the others in
/// RtMidi's order. Null when none can; says nothing on stderr.
std::unique_ptr<IOfferedPorts> OfferRtMidiPorts(const std::string& name, OfferedInput input);

/// Cuts `name` to at most kMaxNameLength bytes without splitting a UTF-8
/// sequence.
std::string CutProductName(std::string name);

/// The parts of an RtMidi port name of `api` ("alsa" or "jack") that stay
/// the same when the device comes again: ALSA's client and port numbers,
/// JACK's made-unique client suffix ("-01") and bridged ALSA client numbers
/// ("[20]") are left out.
struct PortName {
    std::string client;
    std::string port;
};
PortName SplitPortName(const std::string& api, const std::string& portName);

/// The product name of an RtMidi port: the port's own name when it begins
/// with the client's (as USB devices name theirs), else "client:port".
std::string ProductNameFromPort(const std::string& api, const std::string& portName);

}  // namespace Platform::MIDI::Detail
