/*
 * Shows the port dialog and turns an accepted choice into a new CStream, storing the choice only
 * after the stream exists. The dialog comes from a replaceable factory held in an atomic, so it
 * can be swapped from any thread.
 */
#include "brisa/midi/Launcher.h"

#include <atomic>

#include <wx/app.h>
#include <wx/intl.h>

#include "brisa/midi/DlgMIDIBase.h"
#include "brisa/midi/Stream.h"
#include "platform/power/Power.h"

namespace Brisa::MIDI {

namespace {

CDlgMIDIBase* DefaultDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                            const wxSize& size, long style)
{
    return new CDlgMIDIBase(parent, id, title, pos, size, style);
}

std::atomic<CMIDILauncher::DialogFactory> g_factory{&DefaultDialog};

}  // namespace

CMIDILauncher* CMIDILauncher::Instance()
{
    static CMIDILauncher* launcher = new CMIDILauncher;
    return launcher;
}

void CMIDILauncher::KeepSystemAwake(bool allowSleep) { Platform::Power::KeepSystemAwake(allowSleep); }

void CMIDILauncher::SetDialogFactory(DialogFactory factory)
{
    // A null factory puts the default back, so load() never yields null.
    g_factory.store(factory ? factory : &DefaultDialog);
}

CStream* CMIDILauncher::SelectMIDIStream(wxEvtHandler* handler, int id, const CMIDISettings* suggested)
{
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // 400 x 200 at 100 %: the dialog opens centred on its parent, so at the
    // parent's scale (Windows sizes in physical pixels; GTK scales itself).
    CDlgMIDIBase* dialog = g_factory.load()(parent, CDlgMIDIBase::ID_DIALOG, _("MIDI Interfaces"),
                                            wxDefaultPosition, wxWindow::FromDIP(wxSize(400, 200), parent),
                                            wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CMIDISettings stored;
    stored.Load();
    // The caller suggests ports only where the remembered ones give way.
    if (suggested) {
        // Only the names are replaced; the buffer figures stay as loaded.
        stored.m_inName = suggested->m_inName;
        stored.m_outName = suggested->m_outName;
    }
    dialog->SetSettings(stored);

    const int answer = dialog->ShowModal();
    CMIDISettings chosen;
    // The choice is read before Destroy because it lives in the dialog; after Cancel it is simply
    // the preset settings and goes unused.
    dialog->GetSettings(chosen);
    dialog->Destroy();
    if (answer != wxID_OK)
        return nullptr;

    CStream* stream = nullptr;
    // Any exception while opening the ports yields null and skips Save, so a choice that failed to
    // open is never stored.
    try {
        stream = new CStream(chosen, handler, id);
    } catch (...) {
        return nullptr;
    }
    chosen.Save();
    return stream;
}

}  // namespace Brisa::MIDI
