#pragma once
// Protocol base of the display protocol: decodes each display frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/ui/UICatalog.h"

namespace Tarn::Protocol::UI {

/// Display protocol, type 6, version 1. Derived classes implement one
/// handler per message; a decoded message lives only during its handler.
class CUIBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 6;
    static constexpr int kVersion = 1;
    static constexpr uint32_t kMaxMsgId = kMessages.size() - 1;

    explicit CUIBase(Tarn::Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    // OnReqProgress ... OnAckBegin, in the catalogue's order.
    TARN_UI_MESSAGES(TARN_DECLARE_HANDLER)

protected:
    ~CUIBase() = default;
};

/// A display protocol whose every handler hands its message on to
/// Derived::OnMessage(className, msg): for tools and tests that treat all
/// messages alike.
template <class Derived>
class CUIForward : public CUIBase {
public:
    using CUIBase::CUIBase;
    TARN_UI_MESSAGES(TARN_FORWARD_HANDLER)
};

/// The display protocol in the catalogue of every protocol.
inline constexpr CProtocolInfo kProtocol{"ui", CUIBase::kType, kMessages};

}  // namespace Tarn::Protocol::UI
