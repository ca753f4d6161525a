#pragma once
// A framing port whose output is kept in memory: the frames that protocols
// send are recorded in order. Used wherever frames are built or checked
// without a MIDI device (the analyzer, tests, the fuzzer).

#include <cstdint>
#include <vector>

#include "tarn/port/Port.h"

namespace Tarn::Port {

class CPortMIDICapture final : public CPortMIDIBase {
public:
    explicit CPortMIDICapture(unsigned deviceId = 0x7F, int maxMsgSize = 1024)
        : CPortMIDIBase(deviceId), m_maxMsgSize(maxMsgSize)
    {}

    void SendWait(CProtocolBase* protocol, CBitStream& stream) override { Send(protocol, stream); }
    int Send(CProtocolBase*, CBitStream& stream) override
    {
        if (!stream.Failed() && stream.GetData())
            m_sent.emplace_back(stream.GetData(), stream.GetData() + stream.GetPos() / 8);
        return -1;
    }
    void Control(int, int) override {}
    int Query(int, int) override { return -1; }
    void Flush() override {}
    int GetMaxMsgSize() override { return m_maxMsgSize; }
    const char* GetPortErrorText(const unsigned& code) override { return MIDIPortErrorText(code); }

    /// Checks and dispatches one received frame.
    unsigned Feed(const std::vector<uint8_t>& frame)
    {
        CBitStream s(frame.data(), CByteCount(frame.size()));
        return Receive(s);
    }

    std::vector<std::vector<uint8_t>>& Sent() { return m_sent; }

private:
    int m_maxMsgSize;
    std::vector<std::vector<uint8_t>> m_sent;
};

}  // namespace Tarn::Port
