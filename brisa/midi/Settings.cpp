#include "brisa/midi/Settings.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/stdpaths.h>

#include "kettlor/Identity.h"

namespace Brisa::MIDI {

namespace {

const wxChar* const kIn = wxS("/MIDI/In/");
const wxChar* const kOut = wxS("/MIDI/Out/");
const wxChar* const kNoName = wxS("<no name>");

// Every stored field: its group, its key and where it lives in the record.
// Load and Save both walk this one list.
template <class Visit>
void ForEachKey(Visit&& visit)
{
    visit(kIn, wxS("Name"), &CMIDISettings::m_inName);
    visit(kIn, wxS("BufferCnt"), &CMIDISettings::m_bufferCount);
    visit(kIn, wxS("BufferSize"), &CMIDISettings::m_bufferSize);
    visit(kOut, wxS("Name"), &CMIDISettings::m_outName);
}

void Read(wxConfigBase& config, const wxChar* key, wxString& value, const wxString&)
{
    value = config.Read(key, kNoName);
}

void Read(wxConfigBase& config, const wxChar* key, int32_t& value, int32_t absent)
{
    value = static_cast<int32_t>(config.ReadLong(key, absent));
}

void Write(wxConfigBase& config, const wxChar* key, const wxString& value) { config.Write(key, value); }

void Write(wxConfigBase& config, const wxChar* key, int32_t value)
{
    config.Write(key, static_cast<long>(value));
}

// Puts the configuration's current group back when it goes, so that
// whoever else uses the object finds it where they left it.
class CPathKeeper {
public:
    explicit CPathKeeper(wxConfigBase& config) : m_config(config), m_path(config.GetPath()) {}
    ~CPathKeeper() { m_config.SetPath(m_path.empty() ? wxString(wxS("/")) : m_path); }
    CPathKeeper(const CPathKeeper&) = delete;
    CPathKeeper& operator=(const CPathKeeper&) = delete;

private:
    wxConfigBase& m_config;
    wxString m_path;
};

}  // namespace

wxString CSettingsStore::VendorName() { return wxString::FromUTF8(Kettlor::Identity::kVendor); }

wxString CSettingsStore::AppName()
{
    return wxString::Format(wxS("%s OS Update"), wxString::FromUTF8(Kettlor::Identity::kInstrument));
}

void CSettingsStore::Identify(wxAppConsole& app)
{
    app.SetVendorName(VendorName());
    app.SetAppName(AppName());
    // Where the store is a file: ~/.config/Kettlor OS Update.conf rather
    // than a dot file in $HOME. The registry of Windows has no layout.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
}

void CMIDISettings::Load()
{
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config)
        return;
    CPathKeeper keep(*config);
    const CMIDISettings defaults;
    ForEachKey([&](const wxChar* group, const wxChar* key, auto field) {
        config->SetPath(group);
        Read(*config, key, this->*field, defaults.*field);
    });
}

bool CMIDISettings::IsStored()
{
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config)
        return false;
    CPathKeeper keep(*config);
    return config->HasEntry(wxString(kIn) + wxS("Name")) || config->HasEntry(wxString(kOut) + wxS("Name"));
}

void CMIDISettings::Save() const
{
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config)
        return;
    CPathKeeper keep(*config);
    ForEachKey([&](const wxChar* group, const wxChar* key, auto field) {
        config->SetPath(group);
        Write(*config, key, this->*field);
    });
}

}  // namespace Brisa::MIDI
