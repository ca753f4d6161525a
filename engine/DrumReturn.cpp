#include "engine/DrumReturn.h"

#include <algorithm>

#include "brisa/midi/Stream.h"
#include "engine/DrumFinder.h"
#include "engine/EnginePort.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"

namespace {

namespace PM = Platform::MIDI;

// winmm and the ALSA sequencer tell nothing of their devices; a device that
// left and came back quickly may not even show in a notice.
constexpr int kLookAgainMs = 250;

}  // namespace

CDrumReturn::CDrumReturn(CEnginePort& port) : m_port(port)
{
    m_poll.SetOwner(this);
    m_giveUp.SetOwner(this);
    Bind(wxEVT_TIMER, &CDrumReturn::OnTimer, this);
}

CDrumReturn::~CDrumReturn() { Cancel(); }

CDrumReturn::CNames CDrumReturn::Listed()
{
    CNames names;
    for (const PM::ListedDevice& device : PM::ListDevices(PM::Direction::In))
        if (!device.name.empty())
            names.in.insert(device.name);
    for (const PM::ListedDevice& device : PM::ListDevices(PM::Direction::Out))
        if (!device.name.empty())
            names.out.insert(device.name);
    return names;
}

void CDrumReturn::Expect() { m_before = Listed(); }

bool CDrumReturn::PortGone() const
{
    const Brisa::MIDI::CStream* stream = m_port.GetStream();
    if (!stream)
        return false;
    if (stream->GoneAt())
        return true;
    // winmm tells nothing of a device that left while open until it is
    // used; its list no longer holds it.
    const CNames now = Listed();
    return !now.in.contains(stream->GetInName().utf8_string()) ||
           !now.out.contains(stream->GetOutName().utf8_string());
}

bool CDrumReturn::Begin(EProgram awaited, int giveUpMs, std::function<void()> back,
                        std::function<void()> notBack)
{
    Cancel();
    Brisa::MIDI::CStream* dead = m_port.GetStream();
    if (!dead)
        return false;
    m_inName = dead->GetInName();
    m_outName = dead->GetOutName();
    m_streamId = dead->GetId();
    const auto goneAt = dead->GoneAt().value_or(std::chrono::steady_clock::now());
    // Closed at once: a device that has one user at a time opens again
    // only once we let go of it.
    if (!m_port.AdoptStream(nullptr))
        return false;
    m_awaited = awaited;
    m_back = std::move(back);
    m_notBack = std::move(notBack);
    m_asked.clear();
    m_waiting = true;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - goneAt);
    m_giveUp.StartOnce(std::max(1, giveUpMs - static_cast<int>(waited.count())));
    PM::WatchDevices(&CDrumReturn::OnNotice, this);
    m_watching = true;
    m_poll.Start(kLookAgainMs);
    // The ports may be back already: the first look comes from the event
    // loop, never from within Begin.
    CallAfter([this] { Look(); });
    return true;
}

void CDrumReturn::Cancel()
{
    if (m_watching)
        PM::UnwatchDevices(&CDrumReturn::OnNotice, this);
    m_watching = false;
    m_poll.Stop();
    m_giveUp.Stop();
    // A finder that has finished may be telling us now; one still asking
    // is abandoned.
    if (m_finder && m_finder->IsRunning())
        m_finder.reset();
    m_waiting = false;
    m_back = nullptr;
    m_notBack = nullptr;
}

void CDrumReturn::OnNotice(void* self)
{
    // On a thread of the MIDI service: the look runs on the GUI thread.
    auto* watch = static_cast<CDrumReturn*>(self);
    watch->CallAfter([watch] { watch->Look(); });
}

void CDrumReturn::OnTimer(wxTimerEvent& event)
{
    if (&event.GetTimer() == &m_giveUp) {
        if (m_waiting)
            End(false);
        return;
    }
    Look();
}

void CDrumReturn::Look()
{
    if (!m_waiting || (m_finder && m_finder->IsRunning()))
        return;
    const CNames now = Listed();
    const std::string in = m_inName.utf8_string();
    const std::string out = m_outName.utf8_string();
    if (now.in.contains(in) && now.out.contains(out)) {
        if (Attach(m_inName, m_outName))
            End(true);
        // A device listed before it can be opened is tried at the next look.
        return;
    }
    // Only what appeared since the reboot request may be the drum under
    // another name; the drum's own names are waited for above.
    std::set<std::string> newIn, newOut;
    std::set_difference(now.in.begin(), now.in.end(), m_before.in.begin(), m_before.in.end(),
                        std::inserter(newIn, newIn.end()));
    std::set_difference(now.out.begin(), now.out.end(), m_before.out.begin(), m_before.out.end(),
                        std::inserter(newOut, newOut.end()));
    if (newIn.empty() || newOut.empty() || newOut == m_asked)
        return;
    m_asked = newOut;
    if (!m_finder)
        m_finder = std::make_unique<CDrumFinder>();
    m_finder->Start([this](const std::vector<CFoundDrum>& found) { Heard(found); },
                    [newIn, newOut](const wxString& name, bool output) {
                        return (output ? newOut : newIn).contains(name.utf8_string());
                    });
}

void CDrumReturn::Heard(const std::vector<CFoundDrum>& found)
{
    if (!m_waiting)
        return;
    const int mode = m_awaited == EProgram::UpdateProgram ? 4 : 0;
    for (const CFoundDrum& drum : found) {
        if (drum.mode == mode && Attach(drum.inName, drum.outName)) {
            End(true);
            return;
        }
    }
    // Nothing answered as the drum: the ports may still be starting, or
    // belong to something else. They are asked again when the list changes.
    CallAfter([this] { Look(); });
}

bool CDrumReturn::Attach(const wxString& in, const wxString& out)
{
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = in;
    ports.m_outName = out;
    auto stream = std::make_unique<Brisa::MIDI::CStream>(ports, &m_port, m_streamId);
    // Never attached, a stream that would not open tells nobody: its events
    // are not the port's.
    if (!stream->HasInput() || !stream->HasOutput())
        return false;
    return m_port.AdoptStream(std::move(stream));
}

void CDrumReturn::End(bool back)
{
    std::function<void()> tell = back ? std::move(m_back) : std::move(m_notBack);
    Cancel();
    if (tell)
        tell();
}
