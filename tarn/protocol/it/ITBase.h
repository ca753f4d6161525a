#pragma once
// Protocol base of the image-transfer protocol: decodes each IT frame and
// calls the handler of its message.

#include "tarn/port/Protocol.h"
#include "tarn/protocol/it/ITCatalog.h"

namespace Tarn::Protocol::IT {

/// Image-transfer protocol, type 2. Frames of versions 0 to 2 are accepted;
/// the version given here is the one this side writes (the tool uses 1).
/// Derived classes implement one handler per message; a decoded message
/// lives only during its handler.
class CITBase : public Tarn::Port::CProtocolBase {
public:
    static constexpr int kType = 2;
    static constexpr uint32_t kMaxVersion = 2;
    /// The version the tool writes, and the one the instrument answers with.
    static constexpr int kToolVersion = 1;
    static constexpr uint32_t kMaxMsgId = kMessages.size() - 1;

    CITBase(Tarn::Port::CPortBase* port, int version) : CProtocolBase(port, version) {}

    /// Ignores frames of another version or an unknown id, and frames whose
    /// payload does not fit their message.
    void Dispatch(CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;
    int GetType() override { return kType; }

    // OnReqUpdRefChecksum ... OnRpyInfo, in the catalogue's order.
    TARN_IT_MESSAGES(TARN_DECLARE_HANDLER)

protected:
    ~CITBase() = default;
};

/// An image-transfer protocol whose every handler hands its message on to
/// Derived::OnMessage(className, msg): for tools and tests that treat all
/// messages alike.
template <class Derived>
class CITForward : public CITBase {
public:
    using CITBase::CITBase;
    TARN_IT_MESSAGES(TARN_FORWARD_HANDLER)
};

/// The image-transfer protocol in the catalogue of every protocol.
inline constexpr CProtocolInfo kProtocol{"it", CITBase::kType, kMessages};

}  // namespace Tarn::Protocol::IT
