#pragma once
// Protocol base: what every protocol object shares, and the null protocol
// that holds every port entry no protocol has claimed.

#include <cstdint>

#include "tarn/port/BitStream.h"
#include "tarn/port/Message.h"

namespace Tarn::Port {

class CPortBase;

/// Number of protocol entries a port carries; protocol types are 0..14.
inline constexpr unsigned kProtocolCount = 15;

/// Base of every protocol. A protocol registers with one port under its
/// type, sends encoded frames through it and receives, through Dispatch,
/// every checked frame of its type.
class CProtocolBase {
public:
    CProtocolBase(CPortBase* port, int version) : m_version(version), m_port(port) {}

    /// Kept for a context pointer of the port; nothing uses it.
    virtual void Attach(void*) {}
    /// Decodes the frame at the stream's payload and calls one handler.
    virtual void Dispatch(CBitStream& stream, const CMsgHeader& header) = 0;
    /// A stream is attached; the instrument can be addressed.
    virtual void OnConnect() {}
    /// The instrument has gone away.
    virtual void OnDisconnect() {}
    /// A port error reported to this protocol.
    virtual void OnError(const unsigned& code) { (void)code; }
    /// The protocol type, the frame's byte 4.
    virtual int GetType() = 0;

    /// Hands the encoded frame to the port; the result carries nothing.
    int Send(CBitStream& stream);
    /// Encodes `msg` into `buffer` of `size` bytes and hands the frame to the
    /// port; false, and nothing sent, when it does not fit (or there is no
    /// buffer).
    bool EncodeAndSend(CMsgBase& msg, uint8_t* buffer, uint32_t size);

    void EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed);
    void EncodeTrailer(CBitStream& stream);
    void DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header);
    void DecodeTrailer(CBitStream& stream);
    /// The text of `code` as the port names it; without a port, as the MIDI
    /// port does.
    const char* GetErrorText(const unsigned& code) const;

    int GetVersion() const { return m_version; }
    CPortBase* GetPort() const { return m_port; }

protected:
    // Protocols are owned and deleted as their concrete classes.
    ~CProtocolBase() = default;
    CProtocolBase(const CProtocolBase&) = delete;
    CProtocolBase& operator=(const CProtocolBase&) = delete;

    int m_version;
    CPortBase* m_port;
};

/// The null protocol: ignores every frame.
class CProtocolDummy final : public CProtocolBase {
public:
    CProtocolDummy() : CProtocolBase(nullptr, 0) {}
    void Dispatch(CBitStream&, const CMsgHeader&) override {}
    int GetType() override { return 0; }
};

/// The one null protocol of the program.
CProtocolBase* NullProtocol();

/// Builds message M on the dispatcher's stack, decodes it and calls the
/// handler, unless the payload did not fit the message's layout.
template <class M, class P, class Base>
void DispatchAs(P* protocol, CBitStream& stream, void (Base::*handler)(const M&))
{
    M msg(protocol);
    msg.Decode(stream);
    if (!stream.Failed())
        (protocol->*handler)(msg);
}

}  // namespace Tarn::Port
