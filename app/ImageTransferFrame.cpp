#include "app/ImageTransferFrame.h"

#include <algorithm>

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/textwrapper.h>
#include <wx/translation.h>
#include <wx/xrc/xmlres.h>

#include "app/AppResources.h"
#include "brisa/midi/Launcher.h"
#include "brisa/midi/Settings.h"
#include "brisa/midi/Stream.h"
#include "engine/DrumFinder.h"
#include "engine/Port.h"
#include "engine/UpdateEngine.h"
#include "image/ImageResource.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"
#include "report/Report.h"
#include "report/Store.h"

wxIMPLEMENT_DYNAMIC_CLASS(myXRCPanel, wxPanel);

wxBEGIN_EVENT_TABLE(myXRCPanel, wxPanel)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(CImageTransferFrame, wxDialog)
    EVT_BUTTON(XRCID("ID_UPDATE_BUTTON"), CImageTransferFrame::OnUpdate)
    EVT_CLOSE(CImageTransferFrame::OnClose)
    EVT_TIMER(wxID_ANY, CImageTransferFrame::OnTimer)
    EVT_DPI_CHANGED(CImageTransferFrame::OnDPIChanged)
wxEND_EVENT_TABLE()

namespace {

template <class T>
T* FindControl(wxWindow* panel, const char* name)
{
    if (!panel)
        return nullptr;
    return wxDynamicCast(panel->FindWindow(XRCID(name)), T);
}

// Whether the port dialog finds `name` in its list of `direction`, as it
// preselects: "<Disabled>" or a device's name, in any letter case.
bool Preselectable(const wxString& name, Platform::MIDI::Direction direction)
{
    if (name.IsSameAs(wxS("<Disabled>"), false))
        return true;
    for (const Platform::MIDI::ListedDevice& device : Platform::MIDI::ListDevices(direction))
        if (name.IsSameAs(wxString::FromUTF8(device.name), false))
            return true;
    return false;
}

bool RememberedPortsListed()
{
    Brisa::MIDI::CMIDISettings stored;
    stored.Load();
    return Preselectable(stored.m_inName, Platform::MIDI::Direction::In) &&
           Preselectable(stored.m_outName, Platform::MIDI::Direction::Out);
}

void AddImageHandler(wxImageHandler* handler)
{
    if (wxImage::FindHandler(handler->GetName()))
        delete handler;
    else
        wxImage::AddHandler(handler);
}

}  // namespace

CImageTransferFrame::CImageTransferFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const CEngineTimings& timings, const wxPoint& pos,
                                         const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, caption, pos, size, style, name), m_connectTimer(this)
{
    wxXmlResource::Get()->InitAllHandlers();
    AddImageHandler(new wxXPMHandler);
    AddImageHandler(new wxJPEGHandler);
    AddImageHandler(new wxPNGHandler);
    AppResources::LoadLayout();

    m_finished = false;
    auto* panel = wxXmlResource::Get()->LoadPanel(this, wxS("ID_PANEL"));

    // The layout's logo is the 100 % one; the drawings for larger scales
    // come with it, so that the display's scale picks its own.
    if (auto* logo = FindControl<wxStaticBitmap>(panel, "ID_LOGO")) {
        const wxBitmapBundle scales = AppResources::Logo();
        if (scales.IsOk())
            logo->SetBitmap(scales);
    }
    m_versionText = FindControl<wxStaticText>(panel, "ID_OS_STATIC_TEXT");
    m_statusText = FindControl<wxStaticText>(panel, "ID_STATIC_TEXT");
    if (m_statusText) {
        // Made for its first text, one line.
        m_statusLineHeight = m_statusText->GetSize().GetHeight();
        m_statusLinePad = m_statusLineHeight - m_statusText->GetTextExtent(wxS("Ag")).GetHeight();
        m_statusWidthDip = ToDIP(m_statusText->GetSize().GetWidth());
    }
    m_updateButton = FindControl<wxButton>(panel, "ID_UPDATE_BUTTON");
    if (m_updateButton)
        m_updateButton->Disable();
    m_progressBar = FindControl<wxGauge>(panel, "ID_PROGRESS_BAR");
    m_buildText = FindControl<wxStaticText>(panel, "ID_APP_BUILD_STATIC_TEXT");
    if (!m_buildText)
        CreateBuildTextFallback(panel);
    m_buildText->SetLabel(wxString::Format(wxS("b%d"), kBuild));

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    if (panel)
        sizer->Add(panel, 1, 0, 0);
    SetIcons(AppResources::AppIcon());
    SetSizer(sizer);
    sizer->Fit(this);

    m_port = std::make_unique<CPort>();
    m_launcher = Brisa::MIDI::CMIDILauncher::Instance();
    m_engine = std::make_unique<CUpdateEngine>(this, m_port.get(), timings);
    m_engine->SetRunEndListener([this](const CUpdateEngine::CRunEnd& end) {
        if (end.portsFailed)
            PortsFailed();
        // After whatever the failure brings about (the ports offered again,
        // the driver stopped), with the status line as it then stands. A run
        // that never reached the drum (ports that would not open) has
        // nothing to tell.
        if (!end.finished && !end.failure.empty() && end.reachedDrum)
            CallAfter([this, end] { ReportFailure(end); });
    });
    m_image = std::make_unique<ImageResource>();

    if (!m_image->IsOk()) {
        ShowStatus(wxGetTranslation(wxString::FromUTF8(m_image->GetError())));
        return;
    }
    if (!m_engine->CheckImage(m_image->GetData(), m_image->GetSize()))
        return;

    // TRANSLATORS: %s is the drum's name, Kettlor.
    ShowStatus(wxString::Format(_("Please select the %s MIDI-ports."), wxS("Kettlor")));
    m_connectTimer.Start(kFirstConnectMs, wxTIMER_ONE_SHOT);
    CentreOnScreen(wxBOTH);
}

#ifdef __WXMSW__
WXLRESULT CImageTransferFrame::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam)
{
    constexpr WXUINT kDeviceChange = 0x0219;  // WM_DEVICECHANGE
    if (message == kDeviceChange)
        Platform::MIDI::NoteDevicesChanged();
    return wxDialog::MSWWindowProc(message, wParam, lParam);
}
#endif

CImageTransferFrame::~CImageTransferFrame()
{
    // The search's devices close first. The engine goes before the port it
    // is registered with; the port takes its stream (and so the MIDI
    // devices) with it.
    m_finder.reset();
    m_engine.reset();
    m_image.reset();
    m_port.reset();
    if (m_retryId != wxID_NONE)
        wxWindow::UnreserveControlId(m_retryId);
}

void CImageTransferFrame::CreateBuildTextFallback(wxPanel* panel)
{
    m_buildText =
        new wxStaticText(this, wxID_ANY, wxS("b666"), wxPoint(4, 4), wxDefaultSize, 0, wxS("staticText"));
    const wxColour back = panel ? panel->GetBackgroundColour() : GetBackgroundColour();
    m_buildText->SetBackgroundColour(back);
    m_buildText->SetForegroundColour(BuildTextColour(back));
}

wxColour BuildTextColour(const wxColour& panel)
{
    const auto darker = [](unsigned char channel, int by) {
        return static_cast<unsigned char>(std::max(0, static_cast<int>(channel) - by));
    };
    return wxColour(darker(panel.Red(), 80), darker(panel.Green(), 16), darker(panel.Blue(), 16));
}

void CImageTransferFrame::SetProgress(int percent)
{
    if (m_progressBar)
        m_progressBar->SetValue(percent);
}

void CImageTransferFrame::ShowMessage(const wxString& text)
{
    static_cast<IProgress*>(this)->ShowStatus(text);
}

namespace {

class CLineCounter : public wxTextWrapper {
public:
    int lines = 0;

protected:
    void OnOutputLine(const wxString&) override { ++lines; }
};

}  // namespace

void CImageTransferFrame::ShowStatus(const wxString& text)
{
    if (!m_statusText)
        return;
    m_status = text;
    m_statusText->SetLabel(text);
    FitStatusLine();
}

int CImageTransferFrame::MeasureStatusLine() const
{
    // The text's extent follows a new font at once, where the control's own
    // best size may wait for idle; what the control adds to it (a pixel on
    // Windows) was seen at start.
    return m_statusText->GetTextExtent(wxS("Ag")).GetHeight() + m_statusLinePad;
}

void CImageTransferFrame::FitStatusLine()
{
    // A text wider than the line (a long error, a translation) would be cut
    // off where the user must read it whole: the line grows by the lines the
    // label wraps onto, and gives them back for a shorter text.
    const int width = FromDIP(m_statusWidthDip);
    CLineCounter counter;
    counter.Wrap(m_statusText, m_status, width);
    const wxSize size(width, std::max(1, counter.lines) * m_statusLineHeight);
    if (size != m_statusText->GetMinSize()) {
        m_statusText->SetMinSize(size);
        m_statusText->GetParent()->InvalidateBestSize();
        if (GetSizer())
            GetSizer()->Fit(this);
        m_statusText->GetParent()->Layout();
    }
}

void CImageTransferFrame::OnDPIChanged(wxDPIChangedEvent& event)
{
    event.Skip();
    // The toolkit gives the window its size for the new monitor once this
    // event is done; the status line is fitted after that.
    CallAfter([this] {
        if (!m_statusText)
            return;
        m_statusLineHeight = MeasureStatusLine();
        FitStatusLine();
    });
}

void CImageTransferFrame::ReportFailure(const CUpdateEngine::CRunEnd& end)
{
    if (!m_engine)
        return;
    Brisa::MIDI::CMIDISettings ports;
    ports.Load();
    const Report::CSaved saved = Report::Save(Report::Format(
        Report::Collect("kettlor-update", *m_engine, *m_port, ports.m_inName, ports.m_outName, end)));
    ShowStatus(m_status + wxS("\n") + Report::SavedLine(saved));
}

void CImageTransferFrame::ShowVersion(const wxString& text)
{
    if (m_versionText)
        m_versionText->SetLabel(text);
}

void CImageTransferFrame::EnableUpdate(bool enable)
{
    if (!m_updateButton)
        return;
    if (m_finished && !enable) {
        m_finished = false;
        // TRANSLATORS: the button once more, after a finished update: it sends the OS again.
        m_updateButton->SetLabel(_("Send"));
    }
    m_updateButton->Enable(enable);
}

void CImageTransferFrame::UpdateFinished()
{
    Brisa::MIDI::CMIDILauncher::KeepSystemAwake(true);
    if (m_updateButton) {
        // TRANSLATORS: the button after a successful update; a click ends the tool.
        m_updateButton->SetLabel(_("Done"));
        m_updateButton->Enable();
    }
    m_finished = true;
}

void CImageTransferFrame::PortsFailed()
{
    // After a verified update a drum that goes away is no news.
    if (m_finished)
        return;
    if (m_updateButton)
        m_updateButton->Disable();
    // An engine that was idle said nothing.
    if (m_engine && m_engine->GetState() == CUpdateEngine::Idle)
        // TRANSLATORS: %s is the drum's name, Kettlor.
        ShowStatus(wxString::Format(_("Please select the %s MIDI-ports."), wxS("Kettlor")));
    if (!m_connectTimer.IsRunning())
        m_connectTimer.Start(kRetryConnectMs, wxTIMER_ONE_SHOT);
}

void CImageTransferFrame::OnUpdate(wxCommandEvent&)
{
    if (m_finished) {
        Destroy();
        return;
    }
    if (m_updateButton)
        m_updateButton->Disable();
    Brisa::MIDI::CMIDILauncher::KeepSystemAwake(false);
    m_engine->StartUpdate(m_image->GetData(), m_image->GetSize());
}

void CImageTransferFrame::OnClose(wxCloseEvent& event)
{
    if (!m_engine || !m_engine->IsBusy()) {
        Destroy();
        return;
    }
    int answer = wxID_NO;
    {
        wxMessageDialog ask(this, _("Update is in progress. Are you sure you want to quit?"),
                            // TRANSLATORS: the caption of the question; Halvo is a name.
                            _("Halvo Update Tool"), wxYES_NO);
        answer = ask.ShowModal();
    }
    if (answer == wxID_YES || !event.CanVeto()) {
        Destroy();
        return;
    }
    event.Veto();
}

void CImageTransferFrame::OnTimer(wxTimerEvent&)
{
    // The ports that failed are closed before anything opens ports again: a
    // device with one user at a time would refuse the finder and the new
    // stream while they hold it.
    m_port->SetStream(nullptr);
    if (Brisa::MIDI::CMIDISettings::IsStored() && RememberedPortsListed()) {
        SelectPorts(nullptr);
        return;
    }
    // Nothing remembered, or remembered ports that are not there (a Windows
    // update renamed them): the dialog offers the pair on which the drum
    // answers, when exactly one does.
    if (!m_finder)
        m_finder = std::make_unique<CDrumFinder>();
    m_finder->Start([this](const std::vector<CFoundDrum>& found) {
        Brisa::MIDI::CMIDISettings drum;
        if (found.size() == 1) {
            drum.m_inName = found[0].inName;
            drum.m_outName = found[0].outName;
        }
        SelectPorts(found.size() == 1 ? &drum : nullptr);
    });
}

void CImageTransferFrame::SelectPorts(const Brisa::MIDI::CMIDISettings* suggested)
{
    Brisa::MIDI::CStream* stream = m_launcher->SelectMIDIStream(m_port.get(), -1, suggested);
    if (stream) {
        m_port->SetStream(stream);
        m_engine->OnConnect();
        return;
    }
    // A fresh identifier each time, as before; the one it replaces goes back
    // to the toolkit's pool, which would otherwise run dry after some
    // thirty thousand cancels.
    if (m_retryId != wxID_NONE)
        wxWindow::UnreserveControlId(m_retryId);
    m_retryId = wxWindow::NewControlId();
    m_connectTimer.SetOwner(this, m_retryId);
    m_connectTimer.Start(kRetryConnectMs, wxTIMER_ONE_SHOT);
}
