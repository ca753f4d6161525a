#pragma once
// The last frames that passed the application port, both ways, for a report
// of the run.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarn/text/FrameLog.h"

/// Keeps the newest `capacity` frames with the time each passed. Adding
/// reuses the slots' storage, so a long transfer does not allocate per frame.
class CFrameRing {
public:
    static constexpr size_t kDefaultCapacity = 500;

    explicit CFrameRing(size_t capacity = kDefaultCapacity);

    void Add(Tarn::Text::EPassage passage, const uint8_t* bytes, size_t length);
    /// The newest frame sent with these bytes was refused after all.
    void MarkRefused(const uint8_t* bytes, size_t length);

    /// The kept frames, oldest first, each as a line of Tarn::Text's frame
    /// log (time in ms since the ring began, direction, bytes, text form).
    std::vector<std::string> Lines() const;
    /// How many frames passed in all, the ones no longer kept included.
    uint64_t Count() const { return m_count; }
    /// How many frames left for the drum in all: sent and not refused since.
    uint64_t Sent() const { return m_sent; }

private:
    struct CSlot {
        uint64_t ms = 0;
        Tarn::Text::EPassage passage = Tarn::Text::EPassage::Received;
        std::vector<uint8_t> bytes;
    };

    std::chrono::steady_clock::time_point m_start;
    std::vector<CSlot> m_slots;
    uint64_t m_count = 0;
    uint64_t m_sent = 0;
};
