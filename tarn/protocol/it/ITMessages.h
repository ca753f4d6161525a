#pragma once
// The image-transfer messages: the instrument's memory layout, erasing, and
// writing the image block by block.

#include <cstdint>

#include "tarn/port/Message.h"

namespace Tarn::Protocol::IT {

using Tarn::Port::CBitStream;
using Tarn::Port::CFieldMsg;
using Tarn::Port::CMsgBase;
using Tarn::Port::CProtocolBase;
using Tarn::Port::Family;
using Tarn::Port::WireCounts;

/// Asks for the instrument's memory descriptors.
class CQryInfo final : public CFieldMsg<CQryInfo> {
public:
    static constexpr uint32_t Id = 0;
    static constexpr Family kFamily = Family::Port;
    explicit CQryInfo(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// One memory descriptor of CRpyInfo.
struct CMemoryDescriptor {
    uint32_t Value0 = 0;
    uint32_t Value1 = 0;
    uint32_t EraseUnit = 0;
};

/// One list of CRpyInfo: the count as received, and the descriptors that
/// were read. Descriptors are on the wire only when Count is 1..kMaxDescriptors.
struct CMemoryList {
    static constexpr uint32_t kMaxDescriptors = 16;

    /// Whether a list of `count` has its descriptors on the wire.
    static constexpr bool Carries(uint32_t count) { return count >= 1 && count <= kMaxDescriptors; }
    /// Whether this list's descriptors are on the wire (and hold values).
    bool HasDescriptors() const { return Carries(Count); }

    uint32_t Count = 0;
    CMemoryDescriptor Descriptors[kMaxDescriptors];
};

/// Three lists of memory descriptors; the first descriptor of the first list
/// names the erase unit.
class CRpyInfo final : public CMsgBase {
public:
    static constexpr uint32_t Id = 1;
    static constexpr int kListCount = 3;
    /// The lists' names in texts and wire counts.
    static constexpr const char* kListFields[kListCount] = {"List0", "List1", "List2"};

    explicit CRpyInfo(CProtocolBase* protocol) : CMsgBase(protocol) {}

    /// Per list: Count as 16 bits, then its descriptors if HasDescriptors().
    uint32_t Encode(CBitStream& stream) override { return Encode(stream, {}); }
    /// The same with other counts (see Tarn::Port::CWireCount).
    uint32_t Encode(CBitStream& stream, WireCounts counts);
    uint32_t Decode(CBitStream& stream) override;

    CMemoryList Lists[kListCount];
};

/// The requests that name a memory range: two 16-bit selectors, the
/// `Address` and the `Size` in bytes. Each id is its own class.
template <uint32_t N>
class CReqRange final : public CFieldMsg<CReqRange<N>> {
public:
    static constexpr uint32_t Id = N;
    static constexpr Family kFamily = Family::Port;
    explicit CReqRange(CProtocolBase* protocol) : CFieldMsg<CReqRange<N>>(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.U16("Selector0", Selector0);
        f.U16("Selector1", Selector1);
        f.U32("Address", Address);
        f.U32("Size", Size);
    }

    uint16_t Selector0 = 0;
    uint16_t Selector1 = 0;
    uint32_t Address = 0;
    uint32_t Size = 0;
};

/// Opens a section of `Size` bytes at `Address`.
using CReqXfrBegin = CReqRange<2>;

/// Common form of the acknowledgements: their id and a 16-bit `Result`
/// (0 for success).
class CAckBase : public CFieldMsg<CAckBase> {
public:
    static constexpr Family kFamily = Family::Port;

    template <class F>
    void Fields(F& f)
    {
        f.U16("Result", Result);
    }

    uint16_t Result = 0;

protected:
    CAckBase(CProtocolBase* protocol, int id) : CFieldMsg(protocol), m_id(id) {}
    ~CAckBase() = default;
    CAckBase(const CAckBase&) = default;
    CAckBase& operator=(const CAckBase&) = default;

private:
    friend class CFieldMsg<CAckBase>;
    int m_id;
};

/// The acknowledgement with message id N; each is its own class.
template <uint32_t N>
class CAck final : public CAckBase {
public:
    static constexpr uint32_t Id = N;
    explicit CAck(CProtocolBase* protocol) : CAckBase(protocol, static_cast<int>(N)) {}
};

/// Answer to CReqXfrBegin.
using CAckXfrBegin = CAck<3>;

/// One block of section bytes.
class CReqXfrData final : public CFieldMsg<CReqXfrData> {
public:
    static constexpr uint32_t Id = 4;
    static constexpr Family kFamily = Family::Port;
    explicit CReqXfrData(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.Bytes("Length", Length, "Data", Data);
    }

    uint32_t Length = 0;
    /// Not owned: the caller's bytes, or after decoding the shared decode
    /// buffer (packed) or the received frame (plain).
    const uint8_t* Data = nullptr;
};

/// Answer to CReqXfrData.
using CAckXfrData = CAck<5>;

/// Closes a section with the sum of its bytes modulo 65536.
class CReqXfrEnd final : public CFieldMsg<CReqXfrEnd> {
public:
    static constexpr uint32_t Id = 6;
    static constexpr Family kFamily = Family::Port;
    explicit CReqXfrEnd(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.U16("Checksum", Checksum);
    }

    uint16_t Checksum = 0;
};

/// Answer to CReqXfrEnd.
using CAckXfrEnd = CAck<7>;

/// Erases erase unit number `Block`.
class CReqErase final : public CFieldMsg<CReqErase> {
public:
    static constexpr uint32_t Id = 8;
    static constexpr Family kFamily = Family::Port;
    explicit CReqErase(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.U16("Selector0", Selector0);
        f.U16("Selector1", Selector1);
        f.U32("Block", Block);
    }

    uint16_t Selector0 = 0;
    uint16_t Selector1 = 0;
    uint32_t Block = 0;
};

/// Answer to CReqErase.
using CAckErase = CAck<9>;

class CReqReset final : public CFieldMsg<CReqReset> {
public:
    static constexpr uint32_t Id = 10;
    static constexpr Family kFamily = Family::Port;
    explicit CReqReset(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// Answer to CReqReset.
using CAckReset = CAck<11>;

/// Asks for a checksum over memory; the selectors are single raw bytes.
class CReqChecksum final : public CFieldMsg<CReqChecksum> {
public:
    static constexpr uint32_t Id = 12;
    static constexpr Family kFamily = Family::Port;
    explicit CReqChecksum(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Selector0", Selector0);
        f.Raw("Selector1", Selector1);
        f.U32("Address", Address);
        f.U32("Size", Size);
    }

    uint8_t Selector0 = 0;
    uint8_t Selector1 = 0;
    uint32_t Address = 0;
    uint32_t Size = 0;
};

class CRpyChecksum final : public CFieldMsg<CRpyChecksum> {
public:
    static constexpr uint32_t Id = 13;
    static constexpr Family kFamily = Family::Port;
    explicit CRpyChecksum(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Selector0", Selector0);
        f.U32("Checksum", Checksum);
    }

    uint8_t Selector0 = 0;
    uint32_t Checksum = 0;
};

/// Asks for `Size` bytes of memory at `Address`.
using CReqMemDump = CReqRange<14>;

class CAckMemDump final : public CFieldMsg<CAckMemDump> {
public:
    static constexpr uint32_t Id = 15;
    static constexpr Family kFamily = Family::Port;
    explicit CAckMemDump(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.U16("Result", Result);
        f.Bytes("Length", Length, "Data", Data);
    }

    uint16_t Result = 0;
    uint32_t Length = 0;
    /// Not owned; see CReqXfrData::Data.
    const uint8_t* Data = nullptr;
};

/// `Extra` is on the wire only when the bound protocol object's version is
/// not 0, whatever the version byte of a received frame says.
class CReqMemWrite final : public CFieldMsg<CReqMemWrite> {
public:
    static constexpr uint32_t Id = 16;
    static constexpr Family kFamily = Family::Port;
    explicit CReqMemWrite(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.U16("Selector0", Selector0);
        f.U16("Selector1", Selector1);
        f.U32("Address", Address);
        if (HasExtra())
            f.U32("Extra", Extra);
        f.Bytes("Length", Length, "Data", Data);
    }

    bool HasExtra() const { return ProtocolVersion() != 0; }

    uint16_t Selector0 = 0;
    uint16_t Selector1 = 0;
    uint32_t Address = 0;
    uint32_t Extra = 0;
    uint32_t Length = 0;
    /// Not owned; see CReqXfrData::Data.
    const uint8_t* Data = nullptr;
};

class CAckMemWrite final : public CFieldMsg<CAckMemWrite> {
public:
    static constexpr uint32_t Id = 17;
    static constexpr Family kFamily = Family::Port;
    explicit CAckMemWrite(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.U16("Result", Result);
        f.U32("Value", Value);
    }

    uint16_t Result = 0;
    uint32_t Value = 0;
};

class CReqUpdRefChecksum final : public CFieldMsg<CReqUpdRefChecksum> {
public:
    static constexpr uint32_t Id = 18;
    static constexpr Family kFamily = Family::Port;
    explicit CReqUpdRefChecksum(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// Answer to CReqUpdRefChecksum.
using CAckUpdRefChecksum = CAck<19>;

}  // namespace Tarn::Protocol::IT
