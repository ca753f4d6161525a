#pragma once
// What the RtMidi backend asks of ALSA and JACK themselves, beyond RtMidi's
// reach. The build compiles one file for each system: over its library
// where the headers are there (Alsa.cpp, JackWatch.cpp), else a stand-in
// that leaves everything to RtMidi (AlsaAbsent.cpp, JackAbsent.cpp).
// Internal to platform/midi.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform::MIDI::Detail {

/// Tells, once, that an open port went away, for as long as it lives.
class CGoneWatch {
public:
    virtual ~CGoneWatch() = default;
};

namespace Alsa {

/// Whether the ALSA sequencer opens here now. The first call routes
/// libasound's own messages nowhere, for good; the first that finds it
/// starts the watch: a client of our own that reads the sequencer's
/// announcements, tells the device lists' watchers (DevicesChanged) of each
/// port and client of another program or of the kernel that starts or
/// exits, and tells of followed ports that exit.
bool SequencerOpens();

/// Calls `gone` once, on the watch's thread, when the sequencer port
/// `client`:`port` exits (its device was pulled, its program ended) or is
/// not there when the watch looks first. Follows nothing where the
/// sequencer is not watched.
class CPortWatch final : public CGoneWatch {
public:
    CPortWatch(int client, int port, std::function<void()> gone);
    /// Returns once `gone` runs no more.
    ~CPortWatch() override;
    CPortWatch(const CPortWatch&) = delete;
    CPortWatch& operator=(const CPortWatch&) = delete;

private:
    uint64_t m_id = 0;
};

}  // namespace Alsa

namespace Jack {

/// Whether a JACK server answers now; never starts one. The first call
/// routes libjack's own messages nowhere, for good, and starts the watch:
/// a client of our own that learns when the server goes.
bool ServerAnswers();

/// The generation of the server running now, watched from then on.
uint64_t WatchServer();

/// Whether the server of `generation` has gone since.
bool ServerGone(uint64_t generation);

/// The ports connected to `port` in the graph the server runs now (not one
/// it has been asked for and not yet switched to).
std::vector<std::string> Connections(const std::string& port);

/// Waits, a second at the most, until the server runs a connection of
/// `port` that is not among `before`; returns the port at its other end, or
/// nothing when none came.
std::string AwaitNewConnection(const std::string& port, const std::vector<std::string>& before);

/// Calls `gone` once, on a thread of the watch, when the server no longer
/// runs the connection of ports `ours` and `theirs`: a port went away (its
/// program ended, its device was pulled), the connection was undone, or the
/// server went.
class CConnectionWatch final : public CGoneWatch {
public:
    CConnectionWatch(const std::string& ours, const std::string& theirs, std::function<void()> gone);
    /// Returns once `gone` runs no more.
    ~CConnectionWatch() override;
    CConnectionWatch(const CConnectionWatch&) = delete;
    CConnectionWatch& operator=(const CConnectionWatch&) = delete;

private:
    uint64_t m_id = 0;
};

/// Waits, a quarter of a second at the most, until the server has run two
/// process cycles since the call: a process callback that began before it
/// has ended by then.
void AwaitCycles();

}  // namespace Jack

}  // namespace Platform::MIDI::Detail
