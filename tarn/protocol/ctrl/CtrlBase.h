#pragma once
// Protocol base of the control protocol: decodes each control frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/ctrl/CtrlCatalog.h"

namespace Tarn::Protocol::Ctrl {

/// Control protocol, type 7, version 0. Derived classes implement one
/// handler per message; a decoded message lives only during its handler.
class CCtrlBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 7;
    static constexpr int kVersion = 0;
    static constexpr uint32_t kMaxMsgId = kMessages.size() - 1;

    explicit CCtrlBase(Tarn::Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    // OnReqSetSerial ... OnRpyVersion, in the catalogue's order.
    TARN_CTRL_MESSAGES(TARN_DECLARE_HANDLER)

protected:
    ~CCtrlBase() = default;
};

/// A control protocol whose every handler hands its message on to
/// Derived::OnMessage(className, msg): for tools and tests that treat all
/// messages alike.
template <class Derived>
class CCtrlForward : public CCtrlBase {
public:
    using CCtrlBase::CCtrlBase;
    TARN_CTRL_MESSAGES(TARN_FORWARD_HANDLER)
};

/// The control protocol in the catalogue of every protocol.
inline constexpr CProtocolInfo kProtocol{"ctrl", CCtrlBase::kType, kMessages};

}  // namespace Tarn::Protocol::Ctrl
