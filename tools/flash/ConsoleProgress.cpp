#include "tools/flash/ConsoleProgress.h"

#include <algorithm>
#include <string>

namespace {
constexpr int kBarWidth = 40;
}

CConsoleProgress::CConsoleProgress(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

void CConsoleProgress::SetProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (!m_terminal) {
        std::fprintf(m_out, "progress %d%%\n", percent);
        std::fflush(m_out);
        return;
    }
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(m_out, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(m_out);
    m_barOpen = true;
}

void CConsoleProgress::ShowMessage(const wxString& text)
{
    // As in the window: a message is shown through the status line.
    ShowStatus(text);
}

void CConsoleProgress::ShowStatus(const wxString& text)
{
    m_last = text;
    Line(text);
}

void CConsoleProgress::ShowVersion(const wxString& text) { Line("version " + text); }

void CConsoleProgress::EnableUpdate(bool enable)
{
    if (enable && m_onEnabled)
        m_onEnabled();
}

void CConsoleProgress::EndBar()
{
    if (m_barOpen) {
        std::fputc('\n', m_out);
        m_barOpen = false;
    }
}

void CConsoleProgress::Line(const wxString& text)
{
    EndBar();
    std::fprintf(m_out, "%s\n", text.utf8_str().data());
    std::fflush(m_out);
}
