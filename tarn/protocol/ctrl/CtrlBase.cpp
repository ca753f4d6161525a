#include "tarn/protocol/ctrl/CtrlBase.h"

namespace Tarn::Protocol::Ctrl {

using Tarn::Port::DispatchAs;

void CCtrlBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    if (header.Version != kVersion)
        return;
    switch (header.MsgId) {
    case CQryVersion::Id: DispatchAs(this, s, &CCtrlBase::OnQryVersion); break;
    case CRpyVersion::Id: DispatchAs(this, s, &CCtrlBase::OnRpyVersion); break;
    case CQryProtocol::Id: DispatchAs(this, s, &CCtrlBase::OnQryProtocol); break;
    case CRpyProtocol::Id: DispatchAs(this, s, &CCtrlBase::OnRpyProtocol); break;
    case CReqReboot::Id: DispatchAs(this, s, &CCtrlBase::OnReqReboot); break;
    case CReqBoot::Id: DispatchAs(this, s, &CCtrlBase::OnReqBoot); break;
    case CQryVersionSpec::Id: DispatchAs(this, s, &CCtrlBase::OnQryVersionSpec); break;
    case CRpyVersionSpec::Id: DispatchAs(this, s, &CCtrlBase::OnRpyVersionSpec); break;
    case CReqSetSerial::Id: DispatchAs(this, s, &CCtrlBase::OnReqSetSerial); break;
    case CAckSetSerial::Id: DispatchAs(this, s, &CCtrlBase::OnAckSetSerial); break;
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::Ctrl
