#pragma once
// Finding the drum by itself: the MIDI port pairs on which a Kettlor
// answers a version query.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

/// A drum that answered: the ports it was heard on, and what it runs.
struct CFoundDrum {
    wxString inName;       ///< the input its answer came in on
    wxString outName;      ///< the output the query went out on
    int mode = 0;          ///< CRpyVersion's Mode: which program runs (Tarn::Protocol::Ctrl::kProgramOs...)
    uint16_t version = 0;  ///< of the running program, in hundredths
    uint16_t build = 0;
};

/// Looks for drums on every MIDI port: listens on all inputs, sends one
/// CQryVersion to each output in turn and gives each output a wait for
/// answers. A CRpyVersion heard on input I while output O is asked names the
/// pair (I, O) when both are on the same MIDI system; a drum left in its
/// update program answers too.
/// Whatever arrives goes through the framing port and the control
/// protocol's decoder: frames that do not check or decode, and every other
/// message, are ignored. Devices are taken by name, as a stream opens them,
/// so each name is asked, or heard, once. A drum that two MIDI systems
/// carry (PipeWire's bridge puts ALSA's ports on JACK as well) is found
/// once, on its ALSA ports: two pairs that each hear the other's query
/// answered alike lead to one drum.
///
/// Runs on the GUI thread: answers arrive as events and each wait is a
/// timer, so the event loop must run meanwhile. An answer later than the
/// wait counts for the output asked next, or for none.
class CDrumFinder final : public wxEvtHandler {
public:
    /// Answers come within milliseconds over USB or a DIN cable; a drum
    /// reached through a busy JACK server takes a few periods.
    static constexpr std::chrono::milliseconds kDefaultWait{300};
    using Finished = std::function<void(const std::vector<CFoundDrum>&)>;
    /// Which devices a search takes, by name and direction; none: all.
    using Only = std::function<bool(const wxString& name, bool output)>;

    explicit CDrumFinder(std::chrono::milliseconds wait = kDefaultWait);
    ~CDrumFinder() override;
    CDrumFinder(const CDrumFinder&) = delete;
    CDrumFinder& operator=(const CDrumFinder&) = delete;

    /// Begins a search. `finished` gets the pairs found, in the order of the
    /// outputs and then of the inputs, once every output has had its wait
    /// and every device is closed again. It is called from the event loop,
    /// never from within Start, and may start the next search. A search
    /// still running is abandoned: its `finished` is not called.
    /// With `only`, the devices it refuses are neither asked nor heard.
    void Start(Finished finished, Only only = nullptr);
    bool IsRunning() const { return m_running; }

private:
    class CEnd;
    // A device as the search takes it: by name, on the MIDI system that
    // carries it.
    struct CDevice {
        wxString name;
        std::string api;
    };

    static std::vector<CDevice> Devices(bool output);

    void AskNext();
    void OnWaitOver(wxTimerEvent& event);
    void Heard(const CDevice& in, int mode, uint16_t version, uint16_t build);
    bool HeardOn(const wxString& outName, const wxString& inName) const;
    const std::string& SystemOf(const wxString& outName) const;
    std::vector<CFoundDrum> EachDrumOnce() const;
    void Finish();
    void Close();

    std::chrono::milliseconds m_wait;
    std::vector<std::unique_ptr<CEnd>> m_ears;
    std::vector<CDevice> m_outputs;
    size_t m_nextOutput = 0;
    std::unique_ptr<CEnd> m_asking;
    wxTimer m_waitTimer;
    std::vector<CFoundDrum> m_found;
    // Every answer heard: the output asked (its index) and the input.
    std::vector<std::pair<size_t, wxString>> m_heard;
    Finished m_finished;
    bool m_running = false;
    // Tells the steps queued for an abandoned search from those of the
    // current one.
    unsigned m_search = 0;
};
