#include "tarn/protocol/it/ITBase.h"

namespace Tarn::Protocol::IT {

void CITBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    using Self = CITBase;
    if (header.Version > kMaxVersion)
        return;
    switch (header.MsgId) {
        TARN_IT_MESSAGES(TARN_DISPATCH_CASE)
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::IT
