#include "brisa/midi/Settings.h"

#include <wx/config.h>

namespace Brisa::MIDI {

void CMIDISettings::Load()
{
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config)
        return;
    config->SetPath(wxS("/MIDI/In/"));
    m_inName = config->Read(wxS("Name"), wxS("<no name>"));
    m_bufferCount = static_cast<int32_t>(config->ReadLong(wxS("BufferCnt"), 8));
    m_bufferSize = static_cast<int32_t>(config->ReadLong(wxS("BufferSize"), 2048));
    config->SetPath(wxS("/MIDI/Out/"));
    m_outName = config->Read(wxS("Name"), wxS("<no name>"));
}

void CMIDISettings::Save() const
{
    wxConfigBase* config = wxConfigBase::Get(true);
    if (!config)
        return;
    config->SetPath(wxS("/MIDI/In/"));
    config->Write(wxS("Name"), m_inName);
    config->Write(wxS("BufferCnt"), static_cast<long>(m_bufferCount));
    config->Write(wxS("BufferSize"), static_cast<long>(m_bufferSize));
    config->SetPath(wxS("/MIDI/Out/"));
    config->Write(wxS("Name"), m_outName);
}

}  // namespace Brisa::MIDI
