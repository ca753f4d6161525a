#pragma once
// The window's reporting interface as lines on a console.

#include <cstdio>
#include <functional>

#include <wx/string.h>

#include "engine/Progress.h"

/// Status texts become lines on stdout; progress is one bar redrawn in
/// place on a terminal, or a line per new value otherwise.
class CConsoleProgress final : public IProgress {
public:
    CConsoleProgress(std::FILE* out, bool terminal);

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void ShowStatus(const wxString& text) override;
    void ShowVersion(const wxString& text) override;
    void EnableUpdate(bool enable) override;

    /// Called each time the engine enables the Update button.
    void OnUpdateEnabled(std::function<void()> callback) { m_onEnabled = std::move(callback); }

    /// The text the status line would show now.
    const wxString& LastText() const { return m_last; }
    int LastProgress() const { return m_percent; }

    /// Ends a bar left open on the terminal, so that what follows starts on
    /// a line of its own.
    void EndBar();

private:
    void Line(const wxString& text);

    std::FILE* m_out;
    bool m_terminal;
    bool m_barOpen = false;
    int m_percent = -1;
    wxString m_last;
    std::function<void()> m_onEnabled;
};
