#pragma once
// The control messages: which program the instrument runs and in which
// version, which protocols it speaks, and restarting it.

#include <cstdint>

#include "tarn/port/Message.h"
#include "tarn/port/Protocol.h"

namespace Tarn::Protocol::Ctrl {

using Tarn::Port::CBitStream;
using Tarn::Port::CFieldMsg;
using Tarn::Port::CMsgBase;
using Tarn::Port::CProtocolBase;
using Tarn::Port::Family;
using Tarn::Port::RawMask;
using Tarn::Port::WireCounts;

/// The instrument's two programs, as CRpyVersion's `Mode` names the one that
/// runs and the `Target` of CReqReboot, CQryVersionSpec and CRpyVersionSpec
/// the one meant.
inline constexpr int kProgramOs = 0;
inline constexpr int kProgramUpdate = 4;
/// CRpyVersionSpec's `Target` when the instrument gives no version.
inline constexpr int kTargetNoVersion = 3;

/// Asks which program runs and in which version.
class CQryVersion final : public CFieldMsg<CQryVersion> {
public:
    static constexpr uint32_t Id = 0;
    static constexpr Family kFamily = Family::Plain;
    explicit CQryVersion(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// The running program: `Mode` kProgramOs or kProgramUpdate.
class CRpyVersion final : public CFieldMsg<CRpyVersion> {
public:
    static constexpr uint32_t Id = 1;
    static constexpr Family kFamily = Family::Port;
    explicit CRpyVersion(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Info0", Info0, RawMask::WhenPacked);
        f.Raw("Info1", Info1, RawMask::WhenPacked);
        f.U16("Info2", Info2);
        f.Raw("Mode", Mode, RawMask::WhenPacked);
        f.Raw("Info3", Info3, RawMask::WhenPacked);
        f.U16("Version", Version);
        f.U16("Build", Build);
        f.U32("Info4", Info4);
    }

    uint8_t Info0 = 0;
    uint8_t Info1 = 0;
    uint16_t Info2 = 0;
    int Mode = 0;
    int Info3 = 0;
    uint16_t Version = 0;
    uint16_t Build = 0;
    uint32_t Info4 = 0;
};

/// Asks which protocols the instrument speaks.
class CQryProtocol final : public CFieldMsg<CQryProtocol> {
public:
    static constexpr uint32_t Id = 2;
    static constexpr Family kFamily = Family::Plain;
    explicit CQryProtocol(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// The protocol types the instrument speaks, each with its version. On the
/// wire: a count byte, then (type, version) byte pairs.
class CRpyProtocol final : public CMsgBase {
public:
    static constexpr uint32_t Id = 3;
    /// Protocol types are 0..kTypeCount-1, the entries of a port.
    static constexpr int kTypeCount = static_cast<int>(Tarn::Port::kProtocolCount);
    /// The list's name in texts and wire counts.
    static constexpr const char* kListField = "Protocols";

    explicit CRpyProtocol(CProtocolBase* protocol) : CMsgBase(protocol) {}

    /// Writes the listed types in ascending order, versions as their low byte.
    uint32_t Encode(CBitStream& stream) override { return Encode(stream, {}); }
    /// The same with another count byte (see Tarn::Port::CWireCount).
    uint32_t Encode(CBitStream& stream, WireCounts counts);
    /// Pairs with a type of 15 or more are skipped; a type listed twice keeps
    /// the later version.
    uint32_t Decode(CBitStream& stream) override;

    /// Whether `type` was listed; false for types outside 0..14.
    bool IsSupported(int type) const;
    /// The listed version of `type`; 0 for unlisted types.
    int GetVersion(int type) const;
    /// Lists `type` with `version` (ignored for types outside 0..14).
    void SetSupported(int type, int version);
    /// Number of listed types, the count an encode writes.
    int GetCount() const;

private:
    bool m_supported[kTypeCount] = {};
    int m_versions[kTypeCount] = {};
};

/// Restarts the instrument into the program `Target` names.
class CReqReboot final : public CFieldMsg<CReqReboot> {
public:
    static constexpr uint32_t Id = 4;
    static constexpr Family kFamily = Family::Plain;
    explicit CReqReboot(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.Raw("Target", Target, RawMask::Always);
    }

    int Target = 0;
};

/// A boot parameter for the instrument.
class CReqBoot final : public CFieldMsg<CReqBoot> {
public:
    static constexpr uint32_t Id = 5;
    static constexpr Family kFamily = Family::Port;
    explicit CReqBoot(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.U32("Param", Param);
    }

    uint32_t Param = 0;
};

/// Asks for the version of the program `Target` names.
class CQryVersionSpec final : public CFieldMsg<CQryVersionSpec> {
public:
    static constexpr uint32_t Id = 6;
    static constexpr Family kFamily = Family::Plain;
    explicit CQryVersionSpec(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.Raw("Target", Target);
    }

    int Target = 0;
};

/// Version and build of the asked program; `Target` kTargetNoVersion means
/// none is given. Defaults read as such a reply.
class CRpyVersionSpec final : public CFieldMsg<CRpyVersionSpec> {
public:
    static constexpr uint32_t Id = 7;
    static constexpr Family kFamily = Family::Port;
    explicit CRpyVersionSpec(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Target", Target);
        f.U16("Version", Version);
        f.U16("Build", Build);
    }

    int GetTarget() const { return Target; }
    uint16_t GetVersion() const { return Version; }
    uint16_t GetBuild() const { return Build; }

    int Target = kTargetNoVersion;
    uint16_t Version = 0xFFFF;
    uint16_t Build = 0xFFFF;
};

/// Sets the instrument's serial number.
class CReqSetSerial final : public CFieldMsg<CReqSetSerial> {
public:
    static constexpr uint32_t Id = 8;
    static constexpr Family kFamily = Family::Port;
    explicit CReqSetSerial(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.U32("Serial", Serial);
    }

    uint32_t Serial = 0;
};

/// The instrument's answer to CReqSetSerial.
class CAckSetSerial final : public CFieldMsg<CAckSetSerial> {
public:
    static constexpr uint32_t Id = 9;
    static constexpr Family kFamily = Family::Plain;
    explicit CAckSetSerial(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.Raw("Result", Result);
    }

    int Result = 0;
};

}  // namespace Tarn::Protocol::Ctrl
