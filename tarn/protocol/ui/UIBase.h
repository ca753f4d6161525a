#pragma once
// Protocol base of the display protocol: decodes each display frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/ui/UIMessages.h"

namespace Tarn::Protocol::UI {

/// Display protocol, type 6, version 1. Derived classes implement one
/// handler per message; a decoded message lives only during its handler.
class CUIBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 6;
    static constexpr int kVersion = 1;
    static constexpr uint32_t kMaxMsgId = 7;

    explicit CUIBase(Tarn::Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    virtual void OnReqProgress(const CReqProgress& msg) = 0;
    virtual void OnReqText(const CReqText& msg) = 0;
    virtual void OnQryInfo(const CQryInfo& msg) = 0;
    virtual void OnReqEnd(const CReqEnd& msg) = 0;
    virtual void OnReqBegin(const CReqBegin& msg) = 0;
    virtual void OnRpyInfo(const CRpyInfo& msg) = 0;
    virtual void OnAckEnd(const CAckEnd& msg) = 0;
    virtual void OnAckBegin(const CAckBegin& msg) = 0;

protected:
    ~CUIBase() = default;
};

}  // namespace Tarn::Protocol::UI
