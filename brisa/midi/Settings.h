#pragma once
// The chosen MIDI ports and the stored buffer figures.

#include <cstdint>

#include <wx/string.h>

namespace Brisa::MIDI {

/// Port settings: product names of the input and output device (empty =
/// that direction off). The buffer figures are stored with the names but
/// the stream keeps its own fixed ring.
struct CMIDISettings {
    wxString m_inName;
    wxString m_outName;
    int32_t m_bufferCount = 8;
    int32_t m_bufferSize = 2048;

    /// Reads the stored choice from the application's configuration
    /// ("/MIDI/In/" and "/MIDI/Out/"); a missing name reads "<no name>".
    void Load();
    /// Writes all four fields back; the configuration object flushes them
    /// at the latest when it is destroyed.
    void Save() const;
};

}  // namespace Brisa::MIDI
