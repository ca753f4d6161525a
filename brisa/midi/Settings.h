#pragma once
// The one settings facade of the tool: where its settings live and the
// keys of what it keeps there. The window and kettlor-flash both go through
// it, so they name the same store and read the ports the other chose.

#include <cstdint>

#include <wx/string.h>

class wxAppConsole;

namespace Brisa::MIDI {

/// The configuration store: the toolkit's application configuration, found
/// by the vendor and application names. On Windows that is the registry,
/// HKEY_CURRENT_USER\Software\Quorlin\Kettlor OS Update (groups MIDI\In
/// and MIDI\Out); on Linux a file in the XDG layout
/// (~/.config/Kettlor OS Update.conf).
class CSettingsStore {
public:
    /// "Quorlin".
    static wxString VendorName();
    /// "Kettlor OS Update"; the window's caption as well.
    static wxString AppName();
    /// Names the store for `app`; call it before anything reads a setting.
    static void Identify(wxAppConsole& app);
};

/// Port settings: product names of the input and output device (empty =
/// that direction off). The buffer figures are stored with the names but
/// the stream keeps its own fixed ring.
struct CMIDISettings {
    wxString m_inName;
    wxString m_outName;
    int32_t m_bufferCount = 8;
    int32_t m_bufferSize = 2048;

    /// Reads the stored choice ("/MIDI/In/" and "/MIDI/Out/"); a missing
    /// name reads "<no name>", a missing figure its default above.
    void Load();
    /// Whether a choice of ports is stored (either name): a stored choice
    /// wins over a drum found on other ports while its ports are there.
    static bool IsStored();
    /// Writes all four fields back; the configuration object flushes them
    /// at the latest when it is destroyed.
    void Save() const;
};

}  // namespace Brisa::MIDI
