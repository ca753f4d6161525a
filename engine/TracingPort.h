#pragma once
// The application port with every frame written to a trace as it passes.

#include <cstdio>

#include "engine/Port.h"

/// Writes each frame as a decoded line as the report's ring keeps it: sent
/// ("-> drum"), received ("<- drum", before it is dispatched), not sent for
/// want of an output ("-> drum not sent"), and once more a frame the MIDI
/// system refused ("-> drum refused").
class CTracingPort final : public CPort {
public:
    explicit CTracingPort(std::FILE* trace) : m_trace(trace) {}

protected:
    void OnFrame(Tarn::Text::EPassage passage, const uint8_t* bytes, uint32_t length) override;
    void OnDropped(const uint8_t* bytes, uint32_t length) override;

private:
    void Trace(const char* direction, const uint8_t* bytes, uint32_t length);

    std::FILE* m_trace;
};
