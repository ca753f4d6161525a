/*
 * Starts the tool. Translations are set up first, then wxApp handles its own options and the MIDI
 * layer's hooks are installed. Only after that is the main window created, shown and raised.
 * UpdateFinished reaches the window through a weak reference, so it does nothing once the window
 * is gone.
 */
#include "app/ImageTransferApp.h"

#include "app/DlgMIDI.h"
#include "app/ImageTransferFrame.h"
#include "brisa/midi/Launcher.h"
#include "brisa/midi/Settings.h"
#include "brisa/midi/Stream.h"
#include "i18n/Translations.h"
#include "platform/midi/MidiService.h"
#include "platform/window/Foreground.h"

wxBEGIN_EVENT_TABLE(CImageTransferApp, wxApp)
wxEND_EVENT_TABLE()

namespace {

// Null before an application object exists; otherwise the current top window, looked up at each
// call.
wxEvtHandler* TopWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

void CImageTransferApp::PrepareEnvironment()
{
    Brisa::MIDI::CSettingsStore::Identify(*wxTheApp);
    Brisa::MIDI::SetDefaultHandlerLookup(&TopWindow);
    Platform::MIDI::AskForPeriod(Brisa::MIDI::kGraphPeriodFrames);
    Brisa::MIDI::CMIDILauncher::SetDialogFactory(&CDlgMIDI::Make);
}

bool CImageTransferApp::OnInit()
{
    // Set up before any translated text is created.
    I18n::SetUpTranslations(I18n::ELanguage::User);
    // The toolkit's own options only; a bad one does not stop the tool.
    wxApp::OnInit();
    PrepareEnvironment();

    // PrepareEnvironment has already identified the settings store whose name becomes the caption.
    m_frame = new CImageTransferFrame(nullptr, wxID_ANY, Brisa::MIDI::CSettingsStore::AppName(), m_timings);
    m_frame->Show(true);
    Platform::Window::BringToFront(*m_frame);
    return true;
}

int CImageTransferApp::OnExit() { return wxApp::OnExit(); }

void CImageTransferApp::UpdateFinished()
{
    // m_frame becomes null when the toolkit destroys the window.
    if (m_frame)
        m_frame->UpdateFinished();
}
