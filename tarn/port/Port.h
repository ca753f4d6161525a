#pragma once
// Port bases: the table of protocols by type and the SysEx framing.

#include <cstdint>

#include "tarn/port/BitStream.h"
#include "tarn/port/Message.h"
#include "tarn/port/Protocol.h"

namespace Tarn::Port {

/// GetEncoding() of a port whose frames carry their fields 7-bit packed.
inline constexpr int kPackedEncoding = 1;

/// Port error codes; GetErrorText gives their texts.
enum PortError : unsigned {
    kOK = 0,
    kPortFailure = 1,
    kCrcError = 2,
    kBufferSize = 3,
    kUnknownProtocol = 4,
    kUnregisteredProtocol = 5,
    kSendFailed = 6,
    kUnknownMessage = 7,
    // Two codes without a text of their own that a control client
    // disregards while the drum is idle or restarting.
    kQuietCode19 = 19,
    kQuietCode21 = 21,
    kMIDIError = 46,
    kNotQuorlin = 47,
    kUnknownMIDIMessage = 48,
};

/// Texts of the MIDI port's own codes (0, 46 to 48, anything else).
const char* MIDIPortErrorText(unsigned code);

/// Texts of the codes every port shares (1 to 7); null for any other code.
const char* SharedPortErrorText(unsigned code);

/// The end of one connection: up to 15 protocols by type.
class CPortBase {
public:
    CPortBase();
    virtual ~CPortBase() = default;
    CPortBase(const CPortBase&) = delete;
    CPortBase& operator=(const CPortBase&) = delete;

    /// Puts the protocol into the entry of its type, replacing any other.
    virtual void Register(CProtocolBase* protocol);
    /// Empties the entry of the protocol's type, whichever protocol it held.
    virtual void Unregister(CProtocolBase* protocol);
    /// Checks a received frame and dispatches it; returns a PortError.
    virtual unsigned Receive(CBitStream& stream) = 0;
    /// Outputs the frame and returns once it has been played out.
    virtual void SendWait(CProtocolBase* protocol, CBitStream& stream) = 0;
    /// Hands the frame to the output and returns at once.
    virtual int Send(CProtocolBase* protocol, CBitStream& stream) = 0;
    /// Reserved operations kept for the shape of the port interface.
    virtual void Control(int, int) = 0;
    virtual int Query(int, int) = 0;
    virtual void Flush() = 0;
    virtual int GetHeaderSize() = 0;
    virtual int GetTrailerSize() = 0;
    /// kPackedEncoding when fields travel in the 7-bit packed form.
    virtual int GetEncoding() = 0;
    virtual int GetMaxMsgSize() = 0;
    virtual const char* GetPortErrorText(const unsigned& code) = 0;
    virtual void DecodeHeader(CProtocolBase* protocol, CBitStream& stream, uint32_t msgId,
                              CMsgHeader* header) = 0;
    virtual void EncodeHeader(CProtocolBase* protocol, CBitStream& stream, uint32_t msgId, bool* packed) = 0;
    virtual void DecodeTrailer(CProtocolBase* protocol, CBitStream& stream) = 0;
    virtual void EncodeTrailer(CProtocolBase* protocol, CBitStream& stream) = 0;

    /// Texts of codes 1 to 7; any other code goes to GetPortErrorText.
    const char* GetErrorText(const unsigned& code);

    /// The protocol in the entry of `type` (the null protocol when empty).
    CProtocolBase* GetProtocol(unsigned type) const;

protected:
    CProtocolBase* m_protocols[kProtocolCount];
};

/// SysEx framing: F0 7D 7F <device> <type> <version> <id> payload <crc> F7.
class CPortMIDIBase : public CPortBase {
public:
    static constexpr uint32_t kHeaderSize = 7;
    static constexpr uint32_t kTrailerSize = 2;
    static constexpr uint32_t kMinFrame = kHeaderSize + kTrailerSize;
    static constexpr uint8_t kManufacturer = 0x7D;

    explicit CPortMIDIBase(unsigned deviceId);

    /// Checks manufacturer, checksum and type, records the header and
    /// dispatches. A frame shorter than 9 bytes, or one whose payload does
    /// not fit its message's layout, gives kBufferSize; the handler is then
    /// not called.
    unsigned Receive(CBitStream& stream) override;

    int GetHeaderSize() override { return kHeaderSize; }
    int GetTrailerSize() override { return kTrailerSize; }
    int GetEncoding() override { return kPackedEncoding; }
    int GetMaxMsgSize() override { return 0; }

    void DecodeHeader(CProtocolBase* protocol, CBitStream& stream, uint32_t msgId,
                      CMsgHeader* header) override;
    void EncodeHeader(CProtocolBase* protocol, CBitStream& stream, uint32_t msgId, bool* packed) override;
    void DecodeTrailer(CProtocolBase* protocol, CBitStream& stream) override;
    void EncodeTrailer(CProtocolBase* protocol, CBitStream& stream) override;

    /// The frame's byte 3 as this port writes it.
    uint8_t DeviceId() const { return m_deviceId; }

protected:
    uint8_t m_deviceId;
    CMsgHeader m_header;
};

}  // namespace Tarn::Port
