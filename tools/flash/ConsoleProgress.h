#pragma once
// The window's reporting interface as lines on a console.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <wx/string.h>

#include "engine/Progress.h"

/// Image bytes sent so far, of how many.
struct CTransferCount {
    uint64_t sent = 0;
    uint64_t total = 0;
};

/// The transfer's rate and the time it still needs, from what has been
/// sent so far: the bytes since the first block was seen, over the time
/// until the last one was.
class CTransferRate {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// Notes the count at `now`.
    void Sample(const CTransferCount& count, TimePoint now);

    /// Bytes a second; nothing until two samples apart in time and bytes.
    std::optional<double> BytesPerSecond() const { return m_rate; }
    /// Seconds left at that rate, rounded up; nothing without a rate.
    std::optional<uint64_t> SecondsLeft() const;

private:
    std::optional<TimePoint> m_firstAt;
    uint64_t m_firstSent = 0;
    CTransferCount m_last;
    std::optional<double> m_rate;
};

/// Status texts become lines on stdout. Progress is one bar redrawn in
/// place on a terminal, or a line per new value otherwise:
/// "progress 42%", with "progress 42% 5336 B/s 57 s left" once the rate is
/// known.
class CConsoleProgress final : public IProgress {
public:
    using Clock = std::function<CTransferRate::TimePoint()>;

    /// `clock` tells the time (the steady clock unless given).
    CConsoleProgress(std::FILE* out, bool terminal, Clock clock = {});

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void ShowStatus(const wxString& text) override;
    void ShowVersion(const wxString& text) override;
    void EnableUpdate(bool enable) override;

    /// Called each time the engine enables the Update button.
    void OnUpdateEnabled(std::function<void()> callback) { m_onEnabled = std::move(callback); }
    /// Where the rate comes from: the image bytes sent so far.
    void CountTransfer(std::function<CTransferCount()> count) { m_count = std::move(count); }

    /// The text the status line would show now.
    const wxString& LastText() const { return m_last; }

    /// Ends a bar left open on the terminal, so that what follows starts on
    /// a line of its own.
    void EndBar();

private:
    void Line(const wxString& text);

    std::FILE* m_out;
    bool m_terminal;
    Clock m_clock;
    bool m_barOpen = false;
    int m_percent = -1;
    // The bar line last drawn, so that a shorter one blanks its rest.
    std::size_t m_barWidth = 0;
    wxString m_last;
    std::function<void()> m_onEnabled;
    std::function<CTransferCount()> m_count;
    CTransferRate m_rate;
};
