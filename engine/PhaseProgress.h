#pragma once
// One overall percentage from the progress of weighted phases.

#include <cstdint>

class IProgress;

/// Phases in order (per section: its erase, then its transfer), each with a
/// weight; a report of one phase's percentage becomes an overall one.
class CPhaseProgress {
public:
    static constexpr uint32_t kMaxPhases = 128;

    explicit CPhaseProgress(IProgress* progress) : m_progress(progress) {}

    /// Forgets every phase.
    void Reset();
    /// Appends a phase; phases beyond kMaxPhases are not kept.
    void Append(uint32_t weight);
    /// Sets the overall percentage for `percent` of the current phase. When
    /// every weight is 0 the phases share the bar equally.
    void Report(double percent);
    void Advance() { ++m_currentPhase; }

private:
    void ComputeTables();

    uint32_t m_phaseCount = 0;
    uint32_t m_currentPhase = 0;
    uint32_t m_weights[kMaxPhases] = {};
    double m_starts[kMaxPhases] = {};
    double m_shares[kMaxPhases] = {};
    bool m_tablesReady = false;
    IProgress* m_progress;
};
