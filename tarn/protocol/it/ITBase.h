#pragma once
// Protocol base of the image-transfer protocol: decodes each IT frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/it/ITMessages.h"

namespace Tarn::Protocol::IT {

/// Image-transfer protocol, type 2. Frames of versions 0 to 2 are accepted;
/// the version given here is the one this side writes (the tool uses 1).
/// Derived classes implement one handler per message; a decoded message
/// lives only during its handler.
class CITBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 2;
    static constexpr uint32_t kMaxVersion = 2;
    static constexpr uint32_t kMaxMsgId = 19;

    CITBase(Tarn::Port::CPortBase* port, int version) : CProtocolBase(port, version) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    virtual void OnReqUpdRefChecksum(const CReqUpdRefChecksum& msg) = 0;
    virtual void OnReqChecksum(const CReqChecksum& msg) = 0;
    virtual void OnReqMemWrite(const CReqMemWrite& msg) = 0;
    virtual void OnReqMemDump(const CReqMemDump& msg) = 0;
    virtual void OnReqReset(const CReqReset& msg) = 0;
    virtual void OnReqErase(const CReqErase& msg) = 0;
    virtual void OnReqXfrEnd(const CReqXfrEnd& msg) = 0;
    virtual void OnReqXfrData(const CReqXfrData& msg) = 0;
    virtual void OnReqXfrBegin(const CReqXfrBegin& msg) = 0;
    virtual void OnQryInfo(const CQryInfo& msg) = 0;
    virtual void OnAckUpdRefChecksum(const CAckUpdRefChecksum& msg) = 0;
    virtual void OnRpyChecksum(const CRpyChecksum& msg) = 0;
    virtual void OnAckMemWrite(const CAckMemWrite& msg) = 0;
    virtual void OnAckMemDump(const CAckMemDump& msg) = 0;
    virtual void OnAckReset(const CAckReset& msg) = 0;
    virtual void OnAckErase(const CAckErase& msg) = 0;
    virtual void OnAckXfrEnd(const CAckXfrEnd& msg) = 0;
    virtual void OnAckXfrData(const CAckXfrData& msg) = 0;
    virtual void OnAckXfrBegin(const CAckXfrBegin& msg) = 0;
    virtual void OnRpyInfo(const CRpyInfo& msg) = 0;

protected:
    ~CITBase() = default;
};

}  // namespace Tarn::Protocol::IT
