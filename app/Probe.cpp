#include "app/Probe.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/modalhook.h>
#include <wx/utils.h>

#include "brisa/midi/DlgMIDIBase.h"

namespace {

class CStartupProbe : public wxModalDialogHook {
public:
    explicit CStartupProbe(const wxString& path) : m_path(path) {}

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* ports = dynamic_cast<Brisa::MIDI::CDlgMIDIBase*>(dialog);
        if (!ports || m_done)
            return wxID_NONE;
        m_done = true;
        // After the dialog is up and has preselected its lists.
        m_dialog = ports;
        ports->CallAfter([this, ports] {
            Report(ports);
            ports->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog != m_dialog)
            return;
        m_dialog = nullptr;
        // Once the dialog's own loop has ended: the main window is its
        // parent and takes it along when it goes.
        wxTheApp->CallAfter([] {
            if (wxWindow* top = wxTheApp->GetTopWindow())
                top->Close(true);
        });
    }

private:
    void Report(Brisa::MIDI::CDlgMIDIBase* dialog) const
    {
        wxString text = wxS("title: ") + dialog->GetTitle() + wxS("\n");
        const struct {
            const char* label;
            wxListBox* list;
        } lists[] = {{"in", dialog->GetInputList()}, {"out", dialog->GetOutputList()}};
        for (const auto& l : lists) {
            for (unsigned i = 0; l.list && i < l.list->GetCount(); ++i)
                text += wxString::FromUTF8(l.label) + wxS(": ") + l.list->GetString(i) + wxS("\n");
        }
        wxFFile out(m_path, "w");
        if (out.IsOpened())
            out.Write(text);
    }

    wxString m_path;
    bool m_done = false;
    wxDialog* m_dialog = nullptr;
};

} // namespace

void InstallStartupProbe()
{
    wxString path;
    if (!wxGetEnv(wxS("KETTLOR_UPDATE_PROBE"), &path) || path.empty())
        return;
    // Lives for the whole run: the toolkit keeps the hook registered.
    auto* probe = new CStartupProbe(path);
    probe->Register();
}
