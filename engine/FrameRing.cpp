#include "engine/FrameRing.h"

#include "tarn/text/FrameLog.h"

CFrameRing::CFrameRing(size_t capacity) : m_start(std::chrono::steady_clock::now()), m_slots(capacity) {}

void CFrameRing::Add(bool toDrum, const uint8_t* bytes, size_t length)
{
    if (!bytes || m_slots.empty())
        return;
    CSlot& slot = m_slots[m_count % m_slots.size()];
    slot.ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count());
    slot.toDrum = toDrum;
    slot.bytes.assign(bytes, bytes + length);
    ++m_count;
}

std::vector<std::string> CFrameRing::Lines() const
{
    std::vector<std::string> lines;
    const uint64_t kept = m_count < m_slots.size() ? m_count : m_slots.size();
    lines.reserve(kept);
    for (uint64_t i = m_count - kept; i < m_count; ++i) {
        const CSlot& slot = m_slots[i % m_slots.size()];
        lines.push_back(
            Tarn::Text::FormatLoggedFrame(slot.ms, slot.toDrum, slot.bytes.data(), slot.bytes.size()));
    }
    return lines;
}
