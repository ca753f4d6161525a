#include "tarn/protocol/ui/UIBase.h"

namespace Tarn::Protocol::UI {

void CUIBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    using Self = CUIBase;
    if (header.Version != kVersion)
        return;
    switch (header.MsgId) {
        TARN_UI_MESSAGES(TARN_DISPATCH_CASE)
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::UI
