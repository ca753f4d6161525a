#include "tarn/protocol/ui/UIBase.h"

namespace Tarn::Protocol::UI {

using Tarn::Port::DispatchAs;

void CUIBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    if (header.Version != kVersion)
        return;
    switch (header.MsgId) {
    case CReqBegin::Id: DispatchAs(this, s, &CUIBase::OnReqBegin); break;
    case CAckBegin::Id: DispatchAs(this, s, &CUIBase::OnAckBegin); break;
    case CReqEnd::Id: DispatchAs(this, s, &CUIBase::OnReqEnd); break;
    case CAckEnd::Id: DispatchAs(this, s, &CUIBase::OnAckEnd); break;
    case CQryInfo::Id: DispatchAs(this, s, &CUIBase::OnQryInfo); break;
    case CRpyInfo::Id: DispatchAs(this, s, &CUIBase::OnRpyInfo); break;
    case CReqText::Id: DispatchAs(this, s, &CUIBase::OnReqText); break;
    case CReqProgress::Id: DispatchAs(this, s, &CUIBase::OnReqProgress); break;
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::UI
