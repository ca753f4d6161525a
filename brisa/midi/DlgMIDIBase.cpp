/*
 * Builds the port dialog and ties its two list boxes to the names held in the dialog's own
 * CMIDISettings copy. Create lays out the controls, fills each list and gives each one a
 * CListBoxValidator pointing at m_settings.m_inName or m_outName. Because the validators hold
 * pointers, settings given later through SetSettings are what the lists show on opening, and what
 * OK copies back is what GetSettings returns.
 */
#include "brisa/midi/DlgMIDIBase.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/midi/DeviceList.h"

namespace Brisa::MIDI {

namespace PM = Platform::MIDI;

namespace {

// The borders were given for the display the dialog was made on.
void ScaleBorders(wxSizer* sizer, const wxDPIChangedEvent& change)
{
    // Each border is scaled by the ratio of new to old DPI, so a border of 10 going from 96 to 144
    // DPI becomes 15. Nested sizers are walked as well, so every level gets scaled.
    for (wxSizerItem* item : sizer->GetChildren()) {
        item->SetBorder(change.ScaleX(item->GetBorder()));
        if (wxSizer* inner = item->GetSizer())
            ScaleBorders(inner, change);
    }
}

}  // namespace

CListBoxValidator::CListBoxValidator(wxString* name) : m_name(name) {}

CListBoxValidator::CListBoxValidator(const CListBoxValidator& other) : wxValidator(), m_name(other.m_name)
{
    // Copy brings over the base validator's state, such as the window it is attached to; the name
    // pointer is shared, not duplicated.
    Copy(other);
}

// The toolkit keeps a clone when SetValidator is called, so the temporary built in
// SetListValidator may go away.
wxObject* CListBoxValidator::Clone() const { return new CListBoxValidator(*this); }

// Nothing is checked here; whether OK may close is decided by TransferFromWindow refusing when no
// item is selected.
bool CListBoxValidator::Validate(wxWindow*) { return true; }

wxListBox* CListBoxValidator::GetList() const { return wxDynamicCast(GetWindow(), wxListBox); }

bool CListBoxValidator::TransferToWindow()
{
    wxListBox* list = GetList();
    if (!list || !m_name)
        return false;
    const int index = list->FindString(*m_name, false);
    if (index == wxNOT_FOUND) {
        // An unmatched name clears any earlier selection, so no port from a previous showing stays
        // highlighted.
        list->SetSelection(wxNOT_FOUND);
        return false;
    }
    list->SetSelection(index);
    return true;
}

bool CListBoxValidator::TransferFromWindow()
{
    wxListBox* list = GetList();
    if (!list || !m_name)
        return false;
    const int index = list->GetSelection();
    if (index == wxNOT_FOUND) {
        m_name->clear();
        return false;
    }
    *m_name = list->GetString(static_cast<unsigned>(index));
    return true;
}

CDlgMIDIBase::CDlgMIDIBase() { SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY); }

CDlgMIDIBase::CDlgMIDIBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
{
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    Create(parent, id, title, pos, size, style);
}

bool CDlgMIDIBase::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                          const wxSize& size, long style)
{
    m_inList = nullptr;
    m_outList = nullptr;
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    if (!wxDialog::Create(parent, id, title, pos, size, style))
        return false;
    // Controls must exist before the lists can be filled and the validators attached; the
    // validators themselves run only later, when the dialog is shown.
    CreateControls();
    Centre(wxBOTH);
    FillList(m_inList, false);
    FillList(m_outList, true);
    SetListValidator(true, m_inList);
    SetListValidator(false, m_outList);
    return true;
}

void CDlgMIDIBase::CreateControls()
{
    // The sizer goes in first and nothing fits the dialog afterwards: it
    // keeps the size the launcher gave it.
    auto* main = new wxBoxSizer(wxVERTICAL);
    SetSizer(main);
    // 5 pixels at 100 %, as many more as the display is scaled.
    const int border = FromDIP(5);

    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    main->Add(lists, 1, wxEXPAND | wxALL, border);

    // One column per direction: a label over its list.
    const auto column = [&](const wxString& label, wxWindowID id) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        lists->Add(sizer, 1, wxEXPAND | wxALL, border);
        sizer->Add(new wxStaticText(this, wxID_STATIC, label), 0, wxALL, border);
        auto* list = new wxListBox(this, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
        sizer->Add(list, 1, wxEXPAND, border);
        return list;
    };
    m_inList = column(_("MIDI in"), ID_INPUT_LIST);
    m_outList = column(_("MIDI out"), ID_OUTPUT_LIST);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    main->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, border);
    auto* ok = new wxButton(this, wxID_OK, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    // Moved to a monitor of another scale: the toolkit scales the dialog
    // and its fonts, and then lays it out again.
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& change) {
        // Skip lets the toolkit's own handling of the change go on; this handler only adds the
        // sizer borders.
        change.Skip();
        ScaleBorders(GetSizer(), change);
    });
}

void CDlgMIDIBase::SetSettings(const CMIDISettings& settings) { m_settings = settings; }

void CDlgMIDIBase::GetSettings(CMIDISettings& settings) const { settings = m_settings; }

void CDlgMIDIBase::FillList(wxListBox* list, bool output)
{
    if (!list)
        return;
    // Clearing first lets a list be refilled without duplicates. "<Disabled>" takes index 0, so
    // service device i sits at list index i + 1.
    list->Clear();
    list->Append(wxS("<Disabled>"));
    // A device that vanished while it was listed keeps its place with an
    // empty name, so the indices stay those of the service.
    for (const PM::ListedDevice& device : PM::ListDevices(output ? PM::Direction::Out : PM::Direction::In))
        list->Append(wxString::FromUTF8(device.name));
}

void CDlgMIDIBase::SetListValidator(bool input, wxListBox* list)
{
    if (!list)
        return;
    // The pointer aims into m_settings, which lives as long as the dialog and therefore as long as
    // the list that owns the validator.
    list->SetValidator(CListBoxValidator(input ? &m_settings.m_inName : &m_settings.m_outName));
}

bool CDlgMIDIBase::TransferDataToWindow()
{
    // Follows the toolkit's recursive transfer: each child's own validator first, then the child's
    // descendants when the style asks for recursion.
    const bool recurse = (GetExtraStyle() & wxWS_EX_VALIDATE_RECURSIVELY) != 0;
    for (wxWindow* child : GetChildren()) {
        wxValidator* validator = child->GetValidator();
        if (validator && !validator->TransferToWindow())
            return false;
        if (recurse && !child->TransferDataToWindow())
            return false;
    }
    return true;
}

}  // namespace Brisa::MIDI
