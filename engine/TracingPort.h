#pragma once
// The application port with every frame written to a trace as it passes.

#include <cstdio>

#include "engine/Port.h"

/// Writes each frame sent ("-> drum") and received ("<- drum") as a
/// decoded line before it goes on its way, and once more a frame the MIDI
/// system refused ("-> drum refused").
class CTracingPort final : public CPort {
public:
    explicit CTracingPort(std::FILE* trace) : m_trace(trace) {}

    int Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream) override;
    unsigned Receive(Tarn::Port::CBitStream& stream) override;

protected:
    void OnDropped(const uint8_t* bytes, uint32_t length) override;
    void OnStreamFailure(const Brisa::MIDI::CEventMIDIFailure& event) override;

private:
    void Trace(const char* direction, const uint8_t* bytes, uint32_t length);

    std::FILE* m_trace;
};
