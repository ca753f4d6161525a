#pragma once
// Protocol base of the control protocol: decodes each control frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"

namespace Tarn::Protocol::Ctrl {

/// Control protocol, type 7, version 0. Derived classes implement one
/// handler per message; a decoded message lives only during its handler.
class CCtrlBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 7;
    static constexpr int kVersion = 0;
    static constexpr uint32_t kMaxMsgId = 9;

    explicit CCtrlBase(Tarn::Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    virtual void OnReqSetSerial(const CReqSetSerial& msg) = 0;
    virtual void OnQryVersionSpec(const CQryVersionSpec& msg) = 0;
    virtual void OnReqBoot(const CReqBoot& msg) = 0;
    virtual void OnReqReboot(const CReqReboot& msg) = 0;
    virtual void OnQryProtocol(const CQryProtocol& msg) = 0;
    virtual void OnQryVersion(const CQryVersion& msg) = 0;
    virtual void OnAckSetSerial(const CAckSetSerial& msg) = 0;
    virtual void OnRpyVersionSpec(const CRpyVersionSpec& msg) = 0;
    virtual void OnRpyProtocol(const CRpyProtocol& msg) = 0;
    virtual void OnRpyVersion(const CRpyVersion& msg) = 0;

protected:
    ~CCtrlBase() = default;
};

}  // namespace Tarn::Protocol::Ctrl
