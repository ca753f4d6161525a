/*
 * Writes each frame the port reports, and each dropped frame, to the trace as a direction label
 * followed by the decoded line.
 */
#include "engine/TracingPort.h"

#include "tarn/text/FrameText.h"

void CTracingPort::OnFrame(Tarn::Text::EPassage passage, const uint8_t* bytes, uint32_t length)
{
    Trace(Tarn::Text::PassageText(passage), bytes, length);
}

void CTracingPort::OnDropped(const uint8_t* bytes, uint32_t length)
{
    Trace("<- drum (dropped: came before the restart)", bytes, length);
}

void CTracingPort::Trace(const char* direction, const uint8_t* bytes, uint32_t length)
{
    // Without bytes nothing is written.
    if (!bytes)
        return;
    std::fprintf(m_trace, "%s %s\n", direction, Tarn::Text::DecodeFrame(bytes, length).line.c_str());
    // Flushed after every line, so each one reaches the file at once.
    std::fflush(m_trace);
}
