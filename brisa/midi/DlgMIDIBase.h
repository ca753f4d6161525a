#pragma once
// The MIDI port selection dialog: one list of input ports and one of output
// ports, each headed by "<Disabled>", preselected from the stored settings.

#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/validate.h>

#include "brisa/midi/Settings.h"

namespace Brisa::MIDI {

/// Binds a list box to a port name. Showing selects the item that equals
/// the name (ignoring letter case) and fails when there is none; OK copies
/// the selected item's text out and fails when nothing is selected.
class CListBoxValidator : public wxValidator {
public:
    /// `name` is not owned and must outlive the validator.
    explicit CListBoxValidator(wxString* name);
    CListBoxValidator(const CListBoxValidator& other);

    wxObject* Clone() const override;
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override;
    bool TransferFromWindow() override;

private:
    wxListBox* GetList() const;

    wxString* m_name;
};

/// The dialog's controls, list filling and validators. The buttons keep the
/// toolkit's standard dialog behaviour: OK closes only when both lists have
/// a selection; Cancel, Escape and the close box transfer nothing.
class CDlgMIDIBase : public wxDialog {
public:
    enum : wxWindowID {
        ID_DIALOG = 10000,
        ID_INPUT_LIST = 10001,
        ID_OUTPUT_LIST = 10002,
    };

    CDlgMIDIBase();
    CDlgMIDIBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style);

    /// The second step of the two-step creation: controls, lists, validators.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                const wxSize& size, long style);

    /// Copies all four fields in; the validators read them when shown.
    void SetSettings(const CMIDISettings& settings);
    /// Copies all four fields out.
    void GetSettings(CMIDISettings& settings) const;

    /// Refills `list` with "<Disabled>" and then every input (`output`
    /// false) or output device's product name in device order.
    void FillList(wxListBox* list, bool output);
    /// Binds `list` to the input name (`input` true) or the output name.
    void SetListValidator(bool input, wxListBox* list);

    wxListBox* GetInputList() const { return m_inList; }
    wxListBox* GetOutputList() const { return m_outList; }

    /// The toolkit's transfer in creation order, stopping at the first
    /// validator that fails, but without the toolkit's warning box: a port
    /// that is not plugged in simply stays unselected.
    bool TransferDataToWindow() override;

protected:
    void CreateControls();

    CMIDISettings m_settings;
    wxListBox* m_inList = nullptr;
    wxListBox* m_outList = nullptr;
};

}  // namespace Brisa::MIDI
