/*
 * Turns the percentage of the current phase into one overall percentage. Weights are appended in
 * order after Reset, and on the first Report they become each phase's start and share of 100.
 * Advance moves on to the next phase.
 */
#include "engine/PhaseProgress.h"

#include "engine/Progress.h"

void CPhaseProgress::Reset()
{
    m_phaseCount = 0;
    m_currentPhase = 0;
    for (uint32_t i = 0; i < kMaxPhases; ++i) {
        m_weights[i] = 0;
        m_starts[i] = 0;
        m_shares[i] = 0;
    }
    m_tablesReady = false;
}

void CPhaseProgress::Append(uint32_t weight)
{
    if (m_phaseCount < kMaxPhases)
        m_weights[m_phaseCount++] = weight;
}

void CPhaseProgress::ComputeTables()
{
    double total = 0;
    for (uint32_t i = 0; i < m_phaseCount; ++i)
        total += m_weights[i];
    for (uint32_t i = 0; i < m_phaseCount; ++i) {
        // Each phase starts where the one before it ends, so the starts add up the shares before
        // it.
        m_starts[i] = i == 0 ? 0.0 : m_starts[i - 1] + m_shares[i - 1];
        // Empty sections weigh nothing; with nothing at all to weigh, the
        // bar still has to move, so the phases share it equally.
        m_shares[i] = total > 0 ? m_weights[i] * (100.0 / total) : 100.0 / m_phaseCount;
    }
    m_tablesReady = true;
}

void CPhaseProgress::Report(double percent)
{
    if (!m_tablesReady)
        ComputeTables();
    // With no phases, or once Advance has passed the last phase, the bar shows 100.
    if (m_currentPhase >= m_phaseCount) {
        if (m_progress)
            m_progress->SetProgress(100);
        return;
    }
    // With weights 1 and 3, the shares are 25 and 75 and the starts are 0 and 25. Half of the
    // second phase gives 0.5 × 75 + 25 = 62.5, which the cast cuts to 62.
    const double value = percent / 100.0 * m_shares[m_currentPhase] + m_starts[m_currentPhase];
    if (m_progress)
        m_progress->SetProgress(static_cast<int>(value));
}
