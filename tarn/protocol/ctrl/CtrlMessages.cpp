/*
 * Encodes and decodes CRpyProtocol's count-prefixed list of (type, version) byte pairs. It keeps
 * the per-type tables that its accessors read and write.
 */
#include "tarn/protocol/ctrl/CtrlMessages.h"

namespace Tarn::Protocol::Ctrl {

// Only raw bytes: the header step is not asked for the family.
uint32_t CRpyProtocol::Encode(CBitStream& s, WireCounts counts)
{
    EncodeHeader(s, Id, nullptr);
    // The position is kept so that the count byte can be overwritten once the pairs are written.
    // With types 2 and 6 listed, the payload is 02, 02 v2, 06 v6.
    const uint32_t countPos = s.GetPos();
    s.WriteU8(0);  // the count is known only after the pairs
    uint32_t count = 0;
    for (int type = 0; type < kTypeCount; ++type) {
        if (!m_supported[type])
            continue;
        s.WriteU8(static_cast<uint8_t>(type));
        // Only the version's low byte goes on the wire.
        s.WriteU8(static_cast<uint8_t>(m_versions[type]));
        ++count;
    }
    // The counts can put a count other than the number of pairs written into the byte.
    s.WriteBitsAt(countPos, Tarn::Port::WireCount(counts, kListField, count), 8);
    EncodeTrailer(s);
    return FrameLength(s);
}

uint32_t CRpyProtocol::Decode(CBitStream& s)
{
    DecodeHeader(s, Id, nullptr);
    for (int type = 0; type < kTypeCount; ++type) {
        // Both tables are cleared so that types from an earlier decode of the same object do not
        // remain.
        m_supported[type] = false;
        m_versions[type] = 0;
    }
    const uint32_t count = s.ReadU8();
    for (uint32_t i = 0; i < count && !s.Failed(); ++i) {
        const uint8_t type = s.ReadU8();
        const uint8_t version = s.ReadU8();
        // A pair with a type of 15 or more still uses up its two bytes. After a failed read the
        // loop ends, and the pairs before it stay recorded.
        if (s.Failed() || type >= kTypeCount)
            continue;
        m_supported[type] = true;
        m_versions[type] = version;
    }
    DecodeTrailer(s);
    return s.GetPos() / 8;
}

bool CRpyProtocol::IsSupported(int type) const { return type >= 0 && type < kTypeCount && m_supported[type]; }

int CRpyProtocol::GetVersion(int type) const { return IsSupported(type) ? m_versions[type] : 0; }

void CRpyProtocol::SetSupported(int type, int version)
{
    if (type < 0 || type >= kTypeCount)
        return;
    m_supported[type] = true;
    m_versions[type] = version;
}

int CRpyProtocol::GetCount() const
{
    int count = 0;
    for (bool listed : m_supported)
        count += listed ? 1 : 0;
    return count;
}

}  // namespace Tarn::Protocol::Ctrl
