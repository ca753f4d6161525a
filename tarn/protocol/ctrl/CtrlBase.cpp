/*
 * Dispatches a control frame by id to its catalogue handler.
 */
#include "tarn/protocol/ctrl/CtrlBase.h"

namespace Tarn::Protocol::Ctrl {

void CCtrlBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    using Self = CCtrlBase;
    // A frame of another version is dropped before its id is looked at.
    if (header.Version != kVersion)
        return;
    switch (header.MsgId) {
        TARN_CTRL_MESSAGES(TARN_DISPATCH_CASE)
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::Ctrl
