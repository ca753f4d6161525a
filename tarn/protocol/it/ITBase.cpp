#include "tarn/protocol/it/ITBase.h"

namespace Tarn::Protocol::IT {

using Tarn::Port::DispatchAs;

void CITBase::Dispatch(CBitStream& s, const Tarn::Port::CMsgHeader& header)
{
    if (header.Version > kMaxVersion)
        return;
    switch (header.MsgId) {
    case CQryInfo::Id: DispatchAs(this, s, &CITBase::OnQryInfo); break;
    case CRpyInfo::Id: DispatchAs(this, s, &CITBase::OnRpyInfo); break;
    case CReqXfrBegin::Id: DispatchAs(this, s, &CITBase::OnReqXfrBegin); break;
    case CAckXfrBegin::Id: DispatchAs(this, s, &CITBase::OnAckXfrBegin); break;
    case CReqXfrData::Id: DispatchAs(this, s, &CITBase::OnReqXfrData); break;
    case CAckXfrData::Id: DispatchAs(this, s, &CITBase::OnAckXfrData); break;
    case CReqXfrEnd::Id: DispatchAs(this, s, &CITBase::OnReqXfrEnd); break;
    case CAckXfrEnd::Id: DispatchAs(this, s, &CITBase::OnAckXfrEnd); break;
    case CReqErase::Id: DispatchAs(this, s, &CITBase::OnReqErase); break;
    case CAckErase::Id: DispatchAs(this, s, &CITBase::OnAckErase); break;
    case CReqReset::Id: DispatchAs(this, s, &CITBase::OnReqReset); break;
    case CAckReset::Id: DispatchAs(this, s, &CITBase::OnAckReset); break;
    case CReqChecksum::Id: DispatchAs(this, s, &CITBase::OnReqChecksum); break;
    case CRpyChecksum::Id: DispatchAs(this, s, &CITBase::OnRpyChecksum); break;
    case CReqMemDump::Id: DispatchAs(this, s, &CITBase::OnReqMemDump); break;
    case CAckMemDump::Id: DispatchAs(this, s, &CITBase::OnAckMemDump); break;
    case CReqMemWrite::Id: DispatchAs(this, s, &CITBase::OnReqMemWrite); break;
    case CAckMemWrite::Id: DispatchAs(this, s, &CITBase::OnAckMemWrite); break;
    case CReqUpdRefChecksum::Id: DispatchAs(this, s, &CITBase::OnReqUpdRefChecksum); break;
    case CAckUpdRefChecksum::Id: DispatchAs(this, s, &CITBase::OnAckUpdRefChecksum); break;
    default: break;  // ids above kMaxMsgId
    }
}

}  // namespace Tarn::Protocol::IT
