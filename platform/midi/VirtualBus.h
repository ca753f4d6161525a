#pragma once
// The in-process virtual bus: named devices that tests and the emulator
// create, seen by the program through the numbered service exactly like
// hardware. Each device runs its own delivery thread, as a real backend does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MidiService.h"

namespace Platform::MIDI::Virtual {

/// An input device of the program, driven from the outside: what is
/// injected here arrives at whoever has the device open.
class CSource {
public:
    virtual ~CSource() = default;
    /// Queues bytes as they would arrive on the wire: a whole SysEx message,
    /// several, a part of one, short messages, real-time bytes. Returns at
    /// once; delivery runs on the device's thread.
    virtual void Inject(const uint8_t* bytes, size_t length) = 0;
    void Inject(const std::vector<uint8_t>& bytes) { Inject(bytes.data(), bytes.size()); }
    /// Waits until everything injected so far has been delivered.
    virtual void Drain() = 0;
};

/// Receives each message the program sends to an output device, on the
/// device's output thread.
using Sink = std::function<void(const uint8_t* bytes, size_t length)>;

/// Creates an input device of the program named `name`; it stays listed
/// until the returned object is destroyed. `system` is the MIDI system the
/// device is listed on: another than "virtual" plays a device that a
/// system's bridge shows on two systems at once. A device that goes while
/// the program has it open tells the program no more than that system
/// would: "virtual" and "jack" say so at once (InMsg::Close and
/// OutMsg::Close with kGone); on "alsa" nothing is said and what is sent
/// to it is swallowed, as the sequencer does itself (our ALSA backend hears
/// the sequencer's announcements, but a device that is back at once may
/// leave none); on "winmm" nothing is said and every message sent to it is
/// refused with kNoDriver. A device created again under the same name
/// is a new device with a new number, whichever the system. The watchers of
/// the device lists (WatchDevices) hear of a device that comes or goes,
/// except on "winmm", which tells only a window.
std::unique_ptr<CSource> CreateInput(const std::string& name, const std::string& system = "virtual");

/// An output device of the program; lives until the handle is destroyed.
class COutput {
public:
    virtual ~COutput() = default;
    /// The next message sent to the device is refused with `result`, as a
    /// MIDI system refuses one; the device stays, and the messages after it
    /// go out.
    virtual void RefuseNext(Result result) = 0;
    /// As RefuseNext, the way a MIDI system that reports in words only
    /// (RtMidi) refuses: the error texts give `words` for the code.
    void RefuseNextSaying(const std::string& words);
};

/// Creates an output device of the program named `name` whose messages go
/// to `sink`, listed on `system` as CreateInput's.
std::unique_ptr<COutput> CreateOutput(const std::string& name, Sink sink,
                                      const std::string& system = "virtual");

/// A device of the program offered to other programs as well: while it
/// lives, other programs see MIDI ports `name` (an input and an output, on
/// JACK when a server runs, else on the ALSA sequencer, under the program's
/// client name). What they send into that input arrives at the program's
/// input device `name`; what the program sends to its output device `name`
/// leaves through that output. Inside the program both are opened like any
/// other device.
class CPublished {
public:
    virtual ~CPublished() = default;
    /// The API that carries the ports: "jack" or "alsa".
    virtual std::string Api() const = 0;
};

/// Publishes the device pair `name`; null, with nothing listed and nothing
/// said on stderr, when no MIDI system here can offer ports.
std::unique_ptr<CPublished> Publish(const std::string& name);

/// A device `name` in both directions whose output comes straight back
/// into its input (for round trips).
std::unique_ptr<COutput> CreateEcho(const std::string& name);

}  // namespace Platform::MIDI::Virtual
