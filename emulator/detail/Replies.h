#pragma once
// The answers the protocol sides give to one received frame: each encoded,
// the answer faults that hit it applied, collected for the wire.

#include <cstdint>
#include <vector>

#include "emulator/Faults.h"
#include "emulator/detail/Answer.h"
#include "emulator/detail/AnswerFaults.h"
#include "tarn/port/BitStream.h"

namespace Emulator::Detail {

/// Room for the instrument's largest answer.
inline constexpr uint32_t kAnswerBufferSize = 1024;

/// A value as a raw field of an answer carries it: a MIDI data byte.
constexpr int DataByte(int value) { return value & 0x7F; }

class CReplies {
public:
    CReplies(CAnswerFaults& faults, const CInstrumentFaults& instrumentFaults)
        : m_faults(faults), m_instrumentFaults(instrumentFaults)
    {}

    /// Answers with `msg`, a message of the protocol of `type`.
    template <class M>
    void Answer(M& msg, unsigned type)
    {
        const auto hits = m_faults.Hit(type, M::Id);
        if constexpr (requires { msg.Result; })
            if (const auto result = hits.NegativeResult())
                msg.Result = *result;
        uint8_t buffer[kAnswerBufferSize];
        Tarn::Port::CBitStream stream(buffer, Tarn::Port::CByteCount(sizeof buffer));
        const uint32_t length = msg.Encode(stream);
        if (length > 0)
            Add(std::vector<uint8_t>(buffer, buffer + length), hits);
    }

    /// The answers given since the last call.
    std::vector<CAnswer> Take();

private:
    void Add(std::vector<uint8_t> frame, const CAnswerFaults::CHits& hits);

    CAnswerFaults& m_faults;
    const CInstrumentFaults& m_instrumentFaults;
    std::vector<CAnswer> m_answers;
};

}  // namespace Emulator::Detail
