/*
 * Records frames into a fixed set of slots chosen by the running count, so once the ring is full
 * each new frame overwrites the oldest; MarkRefused changes the passage of one kept sent frame,
 * and Lines reads the kept frames back oldest first.
 */
#include "engine/FrameRing.h"

#include <algorithm>

#include "tarn/text/FrameLog.h"

CFrameRing::CFrameRing(size_t capacity) : m_start(std::chrono::steady_clock::now()), m_slots(capacity) {}

void CFrameRing::Add(Tarn::Text::EPassage passage, const uint8_t* bytes, size_t length)
{
    // A null frame or a ring with no capacity is neither kept nor counted.
    if (!bytes || m_slots.empty())
        return;
    // With 500 slots, the 501st frame (count 500) reuses slot 0.
    CSlot& slot = m_slots[m_count % m_slots.size()];
    slot.ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count());
    slot.passage = passage;
    slot.bytes.assign(bytes, bytes + length);
    ++m_count;
    if (passage == Tarn::Text::EPassage::Sent)
        ++m_sent;
}

void CFrameRing::MarkRefused(const uint8_t* bytes, size_t length)
{
    if (!bytes || m_slots.empty())
        return;
    const uint64_t kept = m_count < m_slots.size() ? m_count : m_slots.size();
    // Walks the kept frames from newest to oldest and marks only the first match; a frame already
    // overwritten is not found, and Sent stays as it was.
    for (uint64_t i = m_count; i > m_count - kept; --i) {
        CSlot& slot = m_slots[(i - 1) % m_slots.size()];
        if (slot.passage == Tarn::Text::EPassage::Sent && slot.bytes.size() == length &&
            std::equal(slot.bytes.begin(), slot.bytes.end(), bytes)) {
            slot.passage = Tarn::Text::EPassage::Refused;
            --m_sent;
            return;
        }
    }
}

std::vector<std::string> CFrameRing::Lines() const
{
    std::vector<std::string> lines;
    const uint64_t kept = m_count < m_slots.size() ? m_count : m_slots.size();
    lines.reserve(kept);
    for (uint64_t i = m_count - kept; i < m_count; ++i) {
        const CSlot& slot = m_slots[i % m_slots.size()];
        lines.push_back(
            Tarn::Text::FormatLoggedFrame(slot.ms, slot.passage, slot.bytes.data(), slot.bytes.size()));
    }
    return lines;
}
