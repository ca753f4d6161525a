#pragma once
// Base of every message, the header fields of a received frame, and the
// field writer and reader through which a message lays out its payload.

#include <cstdint>
#include <cstring>
#include <span>

#include "tarn/port/BitStream.h"

namespace Tarn::Port {

class CProtocolBase;

/// Header fields of the frame being dispatched, recorded by the port.
struct CMsgHeader {
    uint32_t ProtocolType = 0;
    uint32_t Version = 0;
    uint32_t MsgId = 0;
    bool Packed = false;
    int32_t PayloadLength = 0;
};

/// How a raw byte field treats bit 7 when it is written.
enum class RawMask : uint8_t {
    None,        ///< written unchanged; the value must stay below 0x80
    Always,      ///< bit 7 cleared
    WhenPacked,  ///< bit 7 cleared in the packed family only
};

/// A count or length to write in place of the one a message's items give:
/// for frames that disagree with themselves, made on purpose to test a
/// receiver. The items written stay those of the message; decoders are not
/// affected. `field` is the count's name in the message's text form
/// ("Length", "Protocols", "List0", "Entries").
struct CWireCount {
    const char* field;
    uint32_t value;
};
using WireCounts = std::span<const CWireCount>;

/// The count `field` as written: `own`, unless `counts` gives another.
inline uint32_t WireCount(WireCounts counts, const char* field, uint32_t own)
{
    for (const CWireCount& c : counts)
        if (std::strcmp(c.field, field) == 0)
            return c.value;
    return own;
}

/// Base of every message: a small value bound to the protocol that sends or
/// dispatches it. Encode returns the frame length in bytes (0 when the frame
/// did not fit the buffer); Decode returns the position after the trailer.
class CMsgBase {
public:
    explicit CMsgBase(CProtocolBase* protocol) : m_protocol(protocol) {}

    virtual uint32_t Encode(CBitStream& stream) = 0;
    virtual uint32_t Decode(CBitStream& stream) = 0;

    CProtocolBase* GetProtocol() const { return m_protocol; }

protected:
    // Messages are plain values, never deleted through the base.
    ~CMsgBase() = default;
    CMsgBase(const CMsgBase&) = default;
    CMsgBase& operator=(const CMsgBase&) = default;

    void EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed);
    void EncodeTrailer(CBitStream& stream);
    void DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header);
    void DecodeTrailer(CBitStream& stream);

    /// Version of the bound protocol object (0 without one).
    int ProtocolVersion() const;

    /// Frame length of a finished encode; 0 when the buffer was too small.
    static uint32_t FrameLength(const CBitStream& s) { return s.Failed() ? 0 : s.GetPos() / 8; }

    CProtocolBase* m_protocol;
};

/// Writes fields in the family the header step chose.
class CFieldWriter {
public:
    CFieldWriter(CBitStream& stream, bool packed, WireCounts counts = {})
        : m_s(stream), m_packed(packed), m_counts(counts)
    {}

    template <class T>
    void Raw(const char*, const T& v, RawMask mask = RawMask::None)
    {
        auto b = static_cast<uint8_t>(v);
        if (mask == RawMask::Always || (mask == RawMask::WhenPacked && m_packed))
            b &= 0x7F;
        m_s.WriteU8(b);
    }
    void U16(const char*, const uint16_t& v) { m_packed ? WritePacked16(m_s, v) : m_s.WriteU16(v); }
    void U32(const char*, const uint32_t& v) { m_packed ? WritePacked32(m_s, v) : m_s.WriteU32(v); }
    void PlainU32(const char*, const uint32_t& v) { m_s.WriteU32(v); }
    /// A 32-bit length, then that many bytes.
    void Bytes(const char* lengthName, const uint32_t& length, const char*, const uint8_t* const& data)
    {
        U32(lengthName, WireCount(m_counts, lengthName, length));
        WriteByteArray(m_s, data, length, m_packed);
    }
    /// A plain 32-bit length (at most 33), then the characters unchanged.
    template <size_t N>
    void Text(const char*, const char (&text)[N])
    {
        const auto n = static_cast<uint32_t>(strnlen(text, N));
        m_s.WriteU32(n);
        for (uint32_t i = 0; i < n; ++i)
            m_s.WriteU8(static_cast<uint8_t>(text[i]));
    }

private:
    CBitStream& m_s;
    bool m_packed;
    WireCounts m_counts;
};

/// Reads fields in the family of the received frame. Out-of-frame reads give
/// zero and fail the stream; the dispatcher then drops the message.
class CFieldReader {
public:
    CFieldReader(CBitStream& stream, bool packed) : m_s(stream), m_packed(packed) {}

    template <class T>
    void Raw(const char*, T& v, RawMask = RawMask::None)
    {
        v = static_cast<T>(m_s.ReadU8());
    }
    void U16(const char*, uint16_t& v) { v = m_packed ? ReadPacked16(m_s) : m_s.ReadU16(); }
    void U32(const char*, uint32_t& v) { v = m_packed ? ReadPacked32(m_s) : m_s.ReadU32(); }
    void PlainU32(const char*, uint32_t& v) { v = m_s.ReadU32(); }
    void Bytes(const char* lengthName, uint32_t& length, const char*, const uint8_t*& data)
    {
        U32(lengthName, length);
        data = m_s.Failed() ? nullptr : ReadByteArray(m_s, length, m_packed);
    }
    /// Keeps at most N - 1 characters and a terminating NUL; the characters
    /// beyond are not read.
    template <size_t N>
    void Text(const char*, char (&text)[N])
    {
        const uint32_t n = m_s.ReadU32();
        const uint32_t keep = n < N - 1 ? n : static_cast<uint32_t>(N - 1);
        if (keep > m_s.BytesLeft()) {
            m_s.Fail();
            text[0] = '\0';
            return;
        }
        for (uint32_t i = 0; i < keep; ++i)
            text[i] = static_cast<char>(m_s.ReadU8());
        text[keep] = '\0';
    }

    bool Packed() const { return m_packed; }
    CBitStream& Stream() { return m_s; }

private:
    CBitStream& m_s;
    bool m_packed;
};

/// Whether a message's fields follow the family the port asks for, or are
/// always plain.
enum class Family : uint8_t { Port, Plain };

/// Encode and Decode of a message whose payload is the flat list that its
/// Fields(visitor) names. Both walk the same list, so they cannot disagree.
/// The id is the class's constant `Id`, or its field `m_id` where a family
/// of messages shares one class.
template <class M>
class CFieldMsg : public CMsgBase {
public:
    using CMsgBase::CMsgBase;

    uint32_t GetId() const
    {
        if constexpr (requires { M::Id; })
            return M::Id;
        else
            return static_cast<uint32_t>(static_cast<const M*>(this)->m_id);
    }

    uint32_t Encode(CBitStream& s) override { return Encode(s, {}); }

    /// Encode with counts that disagree with the items (see CWireCount).
    uint32_t Encode(CBitStream& s, WireCounts counts)
    {
        bool packed = false;
        EncodeHeader(s, GetId(), M::kFamily == Family::Port ? &packed : nullptr);
        CFieldWriter w(s, packed, counts);
        static_cast<M*>(this)->Fields(w);
        EncodeTrailer(s);
        return FrameLength(s);
    }

    uint32_t Decode(CBitStream& s) override
    {
        CMsgHeader h;
        DecodeHeader(s, GetId(), M::kFamily == Family::Port ? &h : nullptr);
        CFieldReader r(s, M::kFamily == Family::Port && h.Packed);
        static_cast<M*>(this)->Fields(r);
        DecodeTrailer(s);
        return s.GetPos() / 8;
    }

protected:
    ~CFieldMsg() = default;
    CFieldMsg(const CFieldMsg&) = default;
    CFieldMsg& operator=(const CFieldMsg&) = default;
};

}  // namespace Tarn::Port
