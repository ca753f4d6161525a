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
    std::string api;          ///< "virtual", "alsa", "jack", "winmm"
    std::string key;          ///< the backend's own identity of the port
    uint64_t id = 0;          ///< ditto, for backends that number their ports
};

/// An open connection from a port into an input core. Once Close or the
/// destructor returns, the core is fed no more. A port that goes away while
/// open is told to the core (Disconnect), where the backend can tell.
class IInputLink {
public:
    virtual ~IInputLink() = default;
    /// Lets go of the port: kNoError, or kTimedOut when the system kept
    /// something of ours past the close and the device was left behind.
    virtual Result Close() { return kNoError; }
};

/// An open connection to an output port.
class IOutputLink {
public:
    virtual ~IOutputLink() = default;
    /// Called on the device's output worker, one message at a time:
    /// kNoError once it has left, else why it may not have left whole.
    virtual Result Send(const uint8_t* bytes, size_t length) = 0;
    /// From now on `gone` is called, once, from any thread, when the port
    /// goes away while open, where the backend can tell; never once Close
    /// or the destructor has begun.
    virtual void WatchGone(std::function<void()> gone) { (void)gone; }
    /// As IInputLink::Close; the worker is idle.
    virtual Result Close() { return kNoError; }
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
/// The backend over this system's MIDI: RtMidi's APIs, or winmm on Windows
/// (the build compiles one).
IBackend& SystemBackend();

/// Text of `code` as this system's MIDI words it, at most `size` bytes with
/// the terminating zero; kNoError, or nonzero when the system has no text
/// for it (RtMidi has none of its own).
Result SystemErrorText(bool input, Result code, char* text, unsigned size);

/// Keeps `words`, what the system said of a failure without a code, and
/// returns the code under which the error texts give them back (one of the
/// kSystemWords codes; the oldest words make room for new ones).
Result KeepSystemWords(const std::string& words);
/// The words kept under `code`; false when it is not such a code.
bool KeptSystemWords(Result code, std::string& words);

/// Passes AskForPeriod to this system's MIDI, which has a graph to ask or
/// not.
void AskSystemForPeriod(unsigned frames);
/// Whether this system's MIDI heard a period it would ask for.
bool PeriodAsked();
/// Passes UpdateRunning on.
void SetUpdateRunning(bool running);

/// Tells the watchers of the device lists (WatchDevices) that a backend's
/// devices changed. Called with none of the backend's locks held.
void DevicesChanged();

/// The client name of every port of this process (SetClientName).
std::string ClientName();

/// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8
/// sequence.
std::string CutUtf8(std::string text, size_t maxBytes);

/// Cuts `name` to at most kMaxNameLength bytes, as CutUtf8 does.
std::string CutProductName(std::string name);

}  // namespace Platform::MIDI::Detail
