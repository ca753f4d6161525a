#pragma once
// What the image-transfer driver makes of the image's section table.

#include <cstdint>

/// One section to erase and send.
struct TransferSection {
    const uint8_t* data = nullptr;  ///< inside the image; not owned
    uint32_t runningSum = 0;        ///< sum of the blocks' byte sums so far
    uint32_t size = 0;
    uint32_t address = 0;  ///< destination in the instrument's memory
    uint32_t bytesSent = 0;
    uint16_t selectors[2] = {0, 0};
    bool erased = false;
};

/// The sections present in the image, in table order.
struct CTransferPlan {
    static constexpr uint32_t kMaxSections = 4;

    uint32_t sectionCount = 0;
    uint32_t currentSection = 0;
    /// True once the last section was acknowledged; false after a time-out.
    bool success = false;
    TransferSection sections[kMaxSections];

    TransferSection& Current() { return sections[currentSection]; }
};
