#pragma once
// How the engine and the image-transfer driver report to the main window.

#include <wx/string.h>

/// The main window's reporting interface. The engine and the driver keep a
/// non-owning pointer to it and never see the window itself.
class IProgress {
public:
    /// Percent 0-100 for the progress bar.
    virtual void SetProgress(int percent) = 0;
    /// The running commentary and most errors.
    virtual void ShowMessage(const wxString& text) = 0;
    /// A few status results; ends up in the same status line.
    virtual void ShowStatus(const wxString& text) = 0;
    /// The large version line.
    virtual void ShowVersion(const wxString& text) = 0;
    virtual void EnableUpdate(bool enable) = 0;

protected:
    ~IProgress() = default;
};
