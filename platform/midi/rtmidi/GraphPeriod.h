#pragma once
// The period our JACK clients ask PipeWire for, and only those that carry
// an update. Internal to platform/midi.

#include <mutex>
#include <string>

namespace Platform::MIDI::Detail {

/// The PipeWire properties for our clients' nodes: `given` (the user's
/// PIPEWIRE_PROPS, or null) with a forced quantum of `frames` added, unless
/// `given` already sets a period of its own (node.force-quantum or
/// node.latency). Empty when nothing is to change.
std::string PropsWithPeriod(const char* given, unsigned frames);

/// Held around the opening of every JACK client of ours. PipeWire's libjack
/// reads PIPEWIRE_PROPS as a client opens: for a client that opens for an
/// update's devices while an update runs (UpdateRunning) the variable holds
/// the period from AskForPeriod for that moment, and the user's own
/// properties again before any other client of ours opens.
class CClientOpening {
public:
    explicit CClientOpening(bool forUpdate);
    ~CClientOpening();
    CClientOpening(const CClientOpening&) = delete;
    CClientOpening& operator=(const CClientOpening&) = delete;

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_asked = false;
};

}  // namespace Platform::MIDI::Detail
