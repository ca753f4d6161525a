/*
 * Reports the flash engine's progress on a console: status and version texts become lines, and
 * percentages become either a bar redrawn in place on a terminal or one line per new value. A
 * transfer rate, fed from an optional byte count sampled on each new percentage, adds speed and
 * time left once two samples that brought new bytes are known. A line printed while a bar is open
 * first ends the bar, so text never shares a row with it.
 */
#include "tools/flash/ConsoleProgress.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kBarWidth = 40;

// "5336 B/s" below a KiB a second, "5.2 KiB/s" above.
std::string HumanRate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond < 1024)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    else
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024);
    return text;
}

// "0:57", "12:03", "1:02:03".
std::string Duration(uint64_t seconds)
{
    char text[32];
    // From an hour up, the hours are unpadded and the minutes wrap at 60: 3723 s gives 1:02:03.
    // Below an hour the minutes are not wrapped: 723 s gives 12:03.
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    return text;
}

}  // namespace

void CTransferRate::Sample(const CTransferCount& count, TimePoint now)
{
    // Only samples that bring new bytes move the rate: the waits before the
    // first block and after the last (erase, restart) are no transfer time.
    const bool moved = count.sent > m_last.sent;
    m_last = count;
    if (!moved)
        return;
    // The first sample that brings bytes only marks the start. For example, 1000 bytes at 0 s and
    // then 6336 at 1 s gives (6336 - 1000) / 1 = 5336 B/s.
    if (!m_firstAt) {
        m_firstAt = now;
        m_firstSent = count.sent;
        return;
    }
    const std::chrono::duration<double> elapsed = now - *m_firstAt;
    // Equal timestamps would divide by zero, so the earlier rate is kept.
    if (elapsed.count() > 0)
        m_rate = static_cast<double>(count.sent - m_firstSent) / elapsed.count();
}

std::optional<uint64_t> CTransferRate::SecondsLeft() const
{
    if (!m_rate)
        return std::nullopt;
    // More sent than total counts as nothing left instead of wrapping the unsigned subtraction.
    // For example, a total of 10001 with 4664 sent leaves 5337 bytes, 1.0002 s at 5336 B/s, shown
    // as 2.
    const uint64_t left = m_last.total > m_last.sent ? m_last.total - m_last.sent : 0;
    return static_cast<uint64_t>(std::ceil(static_cast<double>(left) / *m_rate));
}

// An empty clock falls back to the steady clock, so a test can pass its own time source.
CConsoleProgress::CConsoleProgress(std::FILE* out, bool terminal, Clock clock)
    : m_out(out), m_terminal(terminal),
      m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
{}

void CConsoleProgress::SetProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // After clamping, a repeated percentage draws nothing and takes no sample, so the rate only
    // moves when the percentage does.
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (m_count)
        m_rate.Sample(m_count(), m_clock());
    const auto rate = m_rate.BytesPerSecond();
    const auto left = m_rate.SecondsLeft();

    if (!m_terminal) {
        if (rate && left)
            std::fprintf(m_out, "progress %d%% %.0f B/s %llu s left\n", percent, *rate,
                         static_cast<unsigned long long>(*left));
        else
            std::fprintf(m_out, "progress %d%%\n", percent);
        std::fflush(m_out);
        return;
    }
    // Integer division rounds down: 42% fills 42 * 40 / 100 = 16 of the 40 cells.
    const int filled = percent * kBarWidth / 100;
    // The leading \r returns to the row's start, so each bar overwrites the last one.
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    line += number;
    if (rate && left)
        line += "  " + HumanRate(*rate) + "  " + Duration(*left) + " left";
    const std::size_t width = line.size();
    // Padding to the previous width blanks the tail of a longer earlier bar, such as one whose
    // rate text has since shrunk.
    if (width < m_barWidth)
        line.append(m_barWidth - width, ' ');
    m_barWidth = width;
    std::fputs(line.c_str(), m_out);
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
    // Only enabling calls the callback; disabling is ignored.
    if (enable && m_onEnabled)
        m_onEnabled();
}

void CConsoleProgress::EndBar()
{
    if (m_barOpen) {
        std::fputc('\n', m_out);
        // Resetting the width keeps the next bar from padding against a row that is already
        // finished.
        m_barOpen = false;
        m_barWidth = 0;
    }
}

void CConsoleProgress::Line(const wxString& text)
{
    EndBar();
    std::fprintf(m_out, "%s\n", text.utf8_str().data());
    std::fflush(m_out);
}
