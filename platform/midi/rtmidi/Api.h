#pragma once
// What the parts of the RtMidi backend share: which of RtMidi's APIs can
// start here, RtMidi objects that never talk on stderr, and ports that are
// closed, or left behind where their JACK server has gone. Internal to
// platform/midi.

#include "platform/midi/Backend.h"
#include "platform/midi/Relay.h"
#include "platform/midi/rtmidi/GraphPeriod.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace Platform::MIDI::Detail {

/// RtMidi's compiled APIs that carry ports, in RtMidi's order.
std::vector<RtMidi::Api> CompiledApis();

/// Whether `api` can start here now. RtMidi is asked only after this said
/// yes: it reports an API that cannot start on stderr from inside its
/// constructor, before an error callback can be set, and its JACK API leaks
/// a ring buffer each time it looks for a server that is not there.
bool CanStart(RtMidi::Api api);

/// The error callback that keeps an RtMidi object off stderr.
void IgnoreRtMidiError(RtMidiError::Type type, const std::string& text, void* user);

/// What an RtMidi object reported through its error callback, which it
/// calls instead of throwing: the calls that fail that way (an open, a
/// send, a virtual port) say nothing else.
class CRtMidiReports {
public:
    /// From now on `midi` reports here, and still never on stderr.
    template <class T>
    void Listen(T& midi)
    {
        midi.setErrorCallback(&CRtMidiReports::Note, this);
    }
    /// An error came since the last Clear.
    bool Failed() const { return m_failed.load(); }
    /// An error or a warning came since the last Clear: a message that
    /// RtMidi could not hand on is only a warning to it.
    bool Complained() const { return m_failed.load() || m_warned.load(); }
    /// `otherwise` while nothing came since the last Clear; else the code
    /// under which RtMidi's words for the last report are kept (kError when
    /// it gave none).
    Result Failure(Result otherwise = kNoError) const;
    /// The words of a report are only read after one came, so they stay.
    void Clear()
    {
        m_failed.store(false);
        m_warned.store(false);
    }

private:
    static void Note(RtMidiError::Type type, const std::string& text, void* self);

    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_warned{false};
    mutable std::mutex m_lock;
    std::string m_words;  // under m_lock, written before the flags: reports come on RtMidi's threads too
};

/// A new RtMidiIn or RtMidiOut of `api` under our client name, quiet from
/// birth; null when the API cannot start. RtMidi's JACK API opens its client
/// with JackNoStartServer, so no server is ever started from here, and opens
/// it as the object is made: one `forUpdate`, to open a device, asks for the
/// period while an update runs (CClientOpening).
template <class T>
std::unique_ptr<T> MakeRtMidi(RtMidi::Api api, bool forUpdate = false)
{
    if (!CanStart(api))
        return nullptr;
    try {
        std::unique_ptr<T> midi;
        if (api == RtMidi::UNIX_JACK) {
            const CClientOpening opening(forUpdate);
            midi = std::make_unique<T>(api, ClientName());
        } else {
            midi = std::make_unique<T>(api, ClientName());
        }
        midi->setErrorCallback(IgnoreRtMidiError, nullptr);
        return midi;
    } catch (...) {
        return nullptr;  // it cannot start after all
    }
}

/// Lets `midi` hand every SysEx and short message to `relay`; clock and
/// active sensing are left out.
void RelayInput(RtMidiIn& midi, CMessageRelay& relay);

/// Where a port lives: a JACK port outlives its server only as memory.
class CLifeline {
public:
    explicit CLifeline(RtMidi::Api api);
    bool ServerGone() const;
    /// For a JACK port: returns once a process callback that may still be
    /// under way when its port closed has ended.
    void Settle() const;

private:
    bool m_jack = false;
    uint64_t m_generation = 0;
};

/// An RtMidi object of one API whose port is closed when this goes, or left
/// behind, thread and all, where the JACK server under it has gone.
template <class T>
class CHeldPort {
public:
    /// Null (false) when the API cannot start. `forUpdate`: as MakeRtMidi.
    explicit CHeldPort(RtMidi::Api api, bool forUpdate = false)
        : m_lifeline(api), m_midi(MakeRtMidi<T>(api, forUpdate))
    {}
    CHeldPort(CHeldPort&&) noexcept = default;
    CHeldPort& operator=(CHeldPort&&) = delete;

    ~CHeldPort()
    {
        if (!m_midi)
            return;
        if (m_lifeline.ServerGone()) {
            (void)m_midi.release();  // left behind on purpose; its thread is gone with the server
            return;
        }
        try {
            m_midi->closePort();
            if constexpr (std::is_same_v<T, RtMidiIn>)
                m_midi->cancelCallback();
            else
                m_lifeline.Settle();  // RtMidi frees a JACK output's ring buffer before its client stops
        } catch (...) {
            // Closing a port that is going anyway: there is no one to tell.
        }
    }

    explicit operator bool() const { return m_midi != nullptr; }
    T* operator->() const { return m_midi.get(); }
    T& operator*() const { return *m_midi; }

private:
    CLifeline m_lifeline;  // first: the server is watched before the object joins it
    std::unique_ptr<T> m_midi;
};

}  // namespace Platform::MIDI::Detail
