#pragma once
// The main window: logo, version line, progress bar, status line, the one
// button and the build number; it owns the port, the engine and the image.

#include <memory>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "engine/Progress.h"
#include "engine/Timings.h"
#include "engine/UpdateEngine.h"

class CDrumFinder;
class CPort;
class ImageResource;
struct CFoundDrum;
namespace Brisa::MIDI {
class CMIDILauncher;
struct CMIDISettings;
}  // namespace Brisa::MIDI

/// The text colour of the build number where the layout has no build text:
/// a darker shade of the panel's colour, 80 less red and 16 less green and
/// blue, each held at 0 so that a dark panel does not turn it bright.
wxColour BuildTextColour(const wxColour& panel);

/// The panel class the layout names for ID_PANEL.
class myXRCPanel : public wxPanel {
private:
    wxDECLARE_DYNAMIC_CLASS(myXRCPanel);
    wxDECLARE_EVENT_TABLE();
};

class CImageTransferFrame : public wxDialog, public IProgress {
public:
    /// The tool's own build number, shown as "b8".
    static constexpr int kBuild = 8;
    /// First port dialog after start, and again after every cancel.
    static constexpr int kFirstConnectMs = 500;
    static constexpr int kRetryConnectMs = 5000;

    /// Builds the window from the embedded layout, then checks the image
    /// and, when it is good, schedules the port dialog. The engine runs
    /// with `timings`.
    CImageTransferFrame(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const CEngineTimings& timings, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE,
                        const wxString& name = wxS("dialog"));
    ~CImageTransferFrame() override;

    // IProgress
    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void ShowStatus(const wxString& text) override;
    void ShowVersion(const wxString& text) override;
    void EnableUpdate(bool enable) override;

    /// The engine's verified update: the system may sleep again and the
    /// button becomes "Done", whose click ends the tool.
    void UpdateFinished();

    bool IsFinished() const { return m_finished; }
    CUpdateEngine* GetEngine() const { return m_engine.get(); }

#ifdef __WXMSW__
    /// WM_DEVICECHANGE tells every top-level window that devices came or
    /// went; whoever waits for the drum's ports looks again at once.
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#endif

private:
    void OnUpdate(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    /// On a monitor of another scale the status line's fonts have another
    /// height: measured again, and the line fitted to its text.
    void OnDPIChanged(wxDPIChangedEvent& event);
    /// The port dialog, with `suggested` preselected when no ports are
    /// remembered; again later when it is cancelled.
    void SelectPorts(const Brisa::MIDI::CMIDISettings* suggested);

    void CreateBuildTextFallback(wxPanel* panel);
    /// The height of one line of the status line's text, in its font at
    /// the window's present scale.
    int MeasureStatusLine() const;
    /// The status line as high as its text needs, in lines of that height.
    void FitStatusLine();
    /// Once a run has ended in failure (`end`): a report of it, and where it
    /// went at the end of the status line.
    void ReportFailure(const CUpdateEngine::CRunEnd& end);
    /// The drum's ports failed (the engine has said so): the port dialog
    /// comes again, once the text could be read, so that the drum's ports
    /// can be chosen again when it is back.
    void PortsFailed();

    wxTimer m_connectTimer;
    Brisa::MIDI::CMIDILauncher* m_launcher = nullptr;
    std::unique_ptr<ImageResource> m_image;
    std::unique_ptr<CPort> m_port;
    // Asks every port pair for the drum while no ports are remembered.
    std::unique_ptr<CDrumFinder> m_finder;

    wxStaticText* m_statusText = nullptr;
    int m_statusLineHeight = 0;  // the status line's height for one line of text
    int m_statusLinePad = 0;     // what the control adds to its text's height
    int m_statusWidthDip = 0;    // its width at 100 %
    wxStaticText* m_versionText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_progressBar = nullptr;
    wxButton* m_updateButton = nullptr;
    bool m_finished = false;
    wxString m_status;  // the status line's text

    std::unique_ptr<CUpdateEngine> m_engine;
    // The connect timer's identifier after a cancel; wxID_NONE before.
    wxWindowID m_retryId = wxID_NONE;

    wxDECLARE_EVENT_TABLE();
};
