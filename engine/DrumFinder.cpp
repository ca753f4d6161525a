#include "engine/DrumFinder.h"

#include <algorithm>

#include "brisa/midi/Stream.h"
#include "brisa/port/Port.h"
#include "platform/midi/DeviceList.h"
#include "tarn/protocol/ctrl/CtrlBase.h"

namespace {

namespace PM = Platform::MIDI;
namespace Ctrl = Tarn::Protocol::Ctrl;

}  // namespace

/// One end of the search: a stream on one input (an ear) or one output (the
/// port being asked), a framing port over it and the control protocol
/// registered there, which hands every CRpyVersion to the finder.
class CDrumFinder::CEnd final : public Brisa::Port::CPortMIDI {
public:
    CEnd(CDrumFinder& finder, const CDevice& in, const wxString& outName) : m_control(this, finder, in)
    {
        Register(&m_control);
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = in.name;
        ports.m_outName = outName;
        m_stream = std::make_unique<Brisa::MIDI::CStream>(ports, this, -1);
        SetStream(m_stream.get());
    }
    ~CEnd() override
    {
        // The stream goes first: nothing arrives once it is closed, and
        // events still queued go with this handler.
        SetStream(nullptr);
        m_stream.reset();
        Unregister(&m_control);
    }

    bool Listens() const { return m_stream->HasInput(); }
    bool Speaks() const { return m_stream->HasOutput(); }

    void Ask()
    {
        uint8_t buffer[16];
        Ctrl::CQryVersion query(&m_control);
        m_control.EncodeAndSend(query, buffer, sizeof buffer);
    }

private:
    class CControl final : public Ctrl::CCtrlForward<CControl> {
    public:
        CControl(Tarn::Port::CPortBase* port, CDrumFinder& finder, const CDevice& in)
            : CCtrlForward(port), m_finder(finder), m_in(in)
        {}

        template <class Message>
        void OnMessage(const char*, const Message& msg)
        {
            if constexpr (std::is_same_v<Message, Ctrl::CRpyVersion>)
                m_finder.Heard(m_in, msg.Mode, msg.Version, msg.Build);
        }

    private:
        CDrumFinder& m_finder;
        CDevice m_in;
    };

    CControl m_control;
    std::unique_ptr<Brisa::MIDI::CStream> m_stream;
};

// The devices of one direction, each name once (the first device of a name
// is the one a stream opens), in device order.
std::vector<CDrumFinder::CDevice> CDrumFinder::Devices(bool output)
{
    std::vector<CDrumFinder::CDevice> devices;
    for (const PM::ListedDevice& device : PM::ListDevices(output ? PM::Direction::Out : PM::Direction::In)) {
        const wxString name = wxString::FromUTF8(device.name);
        const bool seen =
            std::any_of(devices.begin(), devices.end(), [&](const CDevice& d) { return d.name == name; });
        if (!name.empty() && !seen)
            devices.push_back({name, device.system});
    }
    return devices;
}

CDrumFinder::CDrumFinder(std::chrono::milliseconds wait) : m_wait(wait)
{
    m_waitTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CDrumFinder::OnWaitOver, this);
}

CDrumFinder::~CDrumFinder()
{
    m_waitTimer.Stop();
    Close();
}

void CDrumFinder::Start(Finished finished, Only only)
{
    m_waitTimer.Stop();
    Close();
    ++m_search;
    m_finished = std::move(finished);
    m_found.clear();
    m_heard.clear();
    m_running = true;

    for (const CDevice& in : Devices(false)) {
        if (only && !only(in.name, false))
            continue;
        auto ear = std::make_unique<CEnd>(*this, in, wxString());
        if (ear->Listens())
            m_ears.push_back(std::move(ear));
    }
    m_outputs = Devices(true);
    if (only)
        std::erase_if(m_outputs, [&](const CDevice& out) { return !only(out.name, true); });
    m_nextOutput = 0;
    // Even with nothing to ask, the answer comes from the event loop.
    CallAfter([this, search = m_search] {
        if (search == m_search)
            AskNext();
    });
}

void CDrumFinder::AskNext()
{
    m_asking.reset();
    while (m_nextOutput < m_outputs.size()) {
        auto asking = std::make_unique<CEnd>(*this, CDevice{}, m_outputs[m_nextOutput].name);
        if (asking->Speaks()) {
            m_asking = std::move(asking);
            m_asking->Ask();
            m_waitTimer.StartOnce(static_cast<int>(m_wait.count()));
            return;
        }
        ++m_nextOutput;  // it would not open: nothing to ask there
    }
    Finish();
}

void CDrumFinder::OnWaitOver(wxTimerEvent&)
{
    // Answers that arrived within the wait may still be queued behind the
    // timer: the next step queues up after them.
    CallAfter([this, search = m_search] {
        if (search != m_search || !m_running)
            return;
        ++m_nextOutput;
        AskNext();
    });
}

void CDrumFinder::Heard(const CDevice& in, int mode, uint16_t version, uint16_t build)
{
    if (!m_running || !m_asking)
        return;
    const CDevice& out = m_outputs[m_nextOutput];
    m_heard.emplace_back(m_nextOutput, in.name);
    // A drum's two ports belong to one MIDI system. Where a device shows
    // through two (PipeWire offers ALSA ports on JACK too), the answer to a
    // query sent on one system is heard on both: the other one's input
    // makes no pair.
    if (in.api != out.api)
        return;
    // An answer given twice names its pair once.
    for (const CFoundDrum& drum : m_found)
        if (drum.inName == in.name && drum.outName == out.name)
            return;
    m_found.push_back({in.name, out.name, mode, version, build});
}

bool CDrumFinder::HeardOn(const wxString& outName, const wxString& inName) const
{
    return std::any_of(m_heard.begin(), m_heard.end(), [&](const auto& heard) {
        return m_outputs[heard.first].name == outName && heard.second == inName;
    });
}

const std::string& CDrumFinder::SystemOf(const wxString& outName) const
{
    static const std::string none;
    for (const CDevice& out : m_outputs)
        if (out.name == outName)
            return out.api;
    return none;
}

// On a PipeWire desktop a USB drum is on the ALSA sequencer and, through
// PipeWire's bridge, on JACK too: its answer to a query on either output is
// heard on both inputs. Two pairs that hear each other's queries answered
// alike are one drum; ALSA's pair is kept, as it reaches the drum without
// waiting for a graph's cycles.
std::vector<CFoundDrum> CDrumFinder::EachDrumOnce() const
{
    std::vector<CFoundDrum> drums;
    for (const CFoundDrum& drum : m_found) {
        auto same = std::find_if(drums.begin(), drums.end(), [&](const CFoundDrum& kept) {
            return kept.mode == drum.mode && kept.version == drum.version && kept.build == drum.build &&
                   HeardOn(kept.outName, drum.inName) && HeardOn(drum.outName, kept.inName);
        });
        if (same == drums.end())
            drums.push_back(drum);
        else if (SystemOf(drum.outName) == "alsa" && SystemOf(same->outName) != "alsa")
            *same = drum;
    }
    return drums;
}

void CDrumFinder::Finish()
{
    const std::vector<CFoundDrum> found = EachDrumOnce();
    Close();
    m_running = false;
    Finished finished = std::move(m_finished);
    m_finished = nullptr;
    if (finished)
        finished(found);
}

void CDrumFinder::Close()
{
    m_asking.reset();
    m_ears.clear();
    m_outputs.clear();
}
