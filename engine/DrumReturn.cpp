#include "engine/DrumReturn.h"

#include <algorithm>
#include <iterator>

#include "brisa/midi/Stream.h"
#include "engine/EnginePort.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"

namespace {

namespace PM = Platform::MIDI;

// winmm tells a program nothing of its devices without a window; a device
// that left and came back quickly may not even show in a notice.
constexpr int kLookAgainMs = 250;

std::set<std::string> Difference(const std::set<std::string>& now, const std::set<std::string>& before)
{
    std::set<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    return added;
}

}  // namespace

CDrumReturn::CDrumReturn(CEnginePort& port, int askAgainMs) : m_port(port), m_askAgainMs(askAgainMs)
{
    m_poll.SetOwner(this);
    m_askAgain.SetOwner(this);
    m_limit.SetOwner(this);
    Bind(wxEVT_TIMER, &CDrumReturn::OnTimer, this);
}

CDrumReturn::~CDrumReturn() { Cancel(); }

CDrumReturn::CNames CDrumReturn::Listed()
{
    CNames names;
    for (const PM::ListedDevice& device : PM::ListDevices(PM::Direction::In))
        if (!device.name.empty())
            names.first.insert(device.name);
    for (const PM::ListedDevice& device : PM::ListDevices(PM::Direction::Out))
        if (!device.name.empty())
            names.second.insert(device.name);
    return names;
}

void CDrumReturn::Expect() { m_before = Listed(); }

bool CDrumReturn::Follow(EProgram awaited, int limitMs, CCalls calls)
{
    Cancel();
    const Brisa::MIDI::CStream* stream = m_port.GetStream();
    if (!stream)
        return false;
    m_inName = stream->GetInName();
    m_outName = stream->GetOutName();
    m_streamId = stream->GetId();
    // Closed first: a device that has one user at a time opens again only
    // once we let go of it.
    if (!m_port.ReattachDrum(nullptr))
        return false;
    m_awaited = awaited;
    m_calls = std::move(calls);
    m_asked = {};
    m_asks = 0;
    m_otherProgram = false;
    // The drum was on the stream until now: if its devices are not there,
    // the engine hears that it went.
    m_present = true;
    m_following = true;
    m_limit.StartOnce(std::max(1, limitMs));
    PM::WatchDevices(&CDrumReturn::OnNotice, this);
    m_watching = true;
    m_poll.Start(kLookAgainMs);
    m_askAgain.Start(m_askAgainMs);
    Reopen();
    return true;
}

unsigned CDrumReturn::Answered()
{
    const unsigned asks = m_asks;
    Cancel();
    return asks;
}

void CDrumReturn::Cancel()
{
    if (m_watching)
        PM::UnwatchDevices(&CDrumReturn::OnNotice, this);
    m_watching = false;
    m_poll.Stop();
    m_askAgain.Stop();
    m_limit.Stop();
    // A finder that has finished may be telling us now; one still asking
    // is abandoned.
    if (m_finder && m_finder->IsRunning())
        m_finder.reset();
    m_following = false;
    m_calls = {};
}

void CDrumReturn::StreamFailed()
{
    if (m_following && m_present)
        GoAway();
}

void CDrumReturn::OnNotice(void* self)
{
    // On a thread of the MIDI service: the look runs on the GUI thread.
    auto* follower = static_cast<CDrumReturn*>(self);
    follower->CallAfter([follower] { follower->Look(); });
}

void CDrumReturn::OnTimer(wxTimerEvent& event)
{
    if (!m_following)
        return;
    if (&event.GetTimer() == &m_limit) {
        End(m_present ? EEnd::Silent : m_otherProgram ? EEnd::OtherProgram : EEnd::NotBack);
    } else if (&event.GetTimer() == &m_askAgain) {
        if (m_present) {
            Reopen();
        } else {
            m_asked = {};
            Look();
        }
    } else {
        Look();
    }
}

void CDrumReturn::Reopen()
{
    const CNames now = Listed();
    if (now.first.contains(m_inName.utf8_string()) && now.second.contains(m_outName.utf8_string()) &&
        Attach(m_inName, m_outName)) {
        Ask();
        return;
    }
    GoAway();
}

void CDrumReturn::Look()
{
    if (!m_following)
        return;
    const CNames now = Listed();
    const bool listed =
        now.first.contains(m_inName.utf8_string()) && now.second.contains(m_outName.utf8_string());
    if (m_present) {
        const Brisa::MIDI::CStream* stream = m_port.GetStream();
        if (!listed || !stream || stream->GoneAt() || m_port.GetStreamFailure())
            GoAway();
        return;
    }
    if (m_finder && m_finder->IsRunning())
        return;
    // A device listed before it can be opened is tried at the next look.
    if (listed && Attach(m_inName, m_outName)) {
        Ask();
        return;
    }
    AskNewPairs(now);
}

void CDrumReturn::AskNewPairs(const CNames& now)
{
    // Only what appeared since the reboot request may be the drum under
    // another name; its own names are waited for in Look. An input that
    // appears after its output makes a new pair to ask.
    CNames added{Difference(now.first, m_before.first), Difference(now.second, m_before.second)};
    if (added.first.empty() || added.second.empty() || added == m_asked)
        return;
    m_asked = added;
    if (!m_finder)
        m_finder = std::make_unique<CDrumFinder>();
    m_finder->Start([this](const std::vector<CFoundDrum>& found) { Heard(found); },
                    [added](const wxString& name, bool output) {
                        return (output ? added.second : added.first).contains(name.utf8_string());
                    });
}

void CDrumReturn::Heard(const std::vector<CFoundDrum>& found)
{
    if (!m_following)
        return;
    namespace Ctrl = Tarn::Protocol::Ctrl;
    const int mode = m_awaited == EProgram::UpdateProgram ? Ctrl::kProgramUpdate : Ctrl::kProgramOs;
    for (const CFoundDrum& drum : found) {
        if (drum.mode != mode) {
            m_otherProgram = true;
            continue;
        }
        if (Attach(drum.inName, drum.outName)) {
            m_inName = drum.inName;
            m_outName = drum.outName;
            Ask();
            return;
        }
    }
    // Nothing answered as the drum: the ports may still be starting, or
    // belong to something else. They are asked again when the lists change
    // and when it is time to ask again.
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
    if (!stream->HasInput() || !stream->HasOutput() || !m_port.ReattachDrum(std::move(stream)))
        return false;
    m_present = true;
    return true;
}

void CDrumReturn::GoAway()
{
    m_port.ReattachDrum(nullptr);
    const bool was = m_present;
    m_present = false;
    if (was && m_calls.away)
        m_calls.away();
}

void CDrumReturn::Ask()
{
    ++m_asks;
    if (m_calls.ask)
        m_calls.ask();
}

void CDrumReturn::End(EEnd why)
{
    std::function<void(EEnd)> tell = std::move(m_calls.end);
    Cancel();
    if (tell)
        tell(why);
}
