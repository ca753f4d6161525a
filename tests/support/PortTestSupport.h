#pragma once
// A small protocol of the tests' own: sends raw payloads under one type and
// records every frame dispatched to it.

#include <cstdint>
#include <thread>
#include <vector>

#include "tarn/port/Port.h"

namespace MidiTest {

/// A message whose payload is the given bytes, written plain.
class CRawMsg final : public Tarn::Port::CMsgBase {
public:
    CRawMsg(Tarn::Port::CProtocolBase* protocol, uint8_t id, const std::vector<uint8_t>& payload)
        : CMsgBase(protocol), m_id(id), m_payload(payload)
    {}
    uint32_t Encode(Tarn::Port::CBitStream& s) override
    {
        EncodeHeader(s, m_id, nullptr);
        for (uint8_t b : m_payload)
            s.WriteU8(b);
        EncodeTrailer(s);
        return FrameLength(s);
    }
    uint32_t Decode(Tarn::Port::CBitStream& s) override { return s.GetPos() / 8; }

private:
    uint8_t m_id;
    const std::vector<uint8_t>& m_payload;
};

class CTestProtocol final : public Tarn::Port::CProtocolBase {
public:
    struct Frame {
        uint32_t msgId;
        std::vector<uint8_t> payload;
        std::thread::id thread;
    };

    CTestProtocol(Tarn::Port::CPortBase* port, int type, int version = 1)
        : CProtocolBase(port, version), m_type(type)
    {
        m_port->Register(this);
    }
    ~CTestProtocol() { m_port->Unregister(this); }

    void Dispatch(Tarn::Port::CBitStream& s, const Tarn::Port::CMsgHeader& h) override
    {
        const uint8_t* payload = s.GetData() + s.GetPos() / 8;
        frames.push_back(
            {h.MsgId, std::vector<uint8_t>(payload, payload + h.PayloadLength), std::this_thread::get_id()});
    }
    int GetType() override { return m_type; }

    /// Encodes one message into a buffer of `bufferSize` bytes and sends it.
    void SendRaw(uint8_t id, const std::vector<uint8_t>& payload, size_t bufferSize = 1024)
    {
        std::vector<uint8_t> buffer(bufferSize);
        Tarn::Port::CBitStream s(buffer.data(), Tarn::Port::CByteCount(buffer.size()));
        CRawMsg(this, id, payload).Encode(s);
        Send(s);
    }

    std::vector<Frame> frames;

private:
    int m_type;
};

}  // namespace MidiTest
