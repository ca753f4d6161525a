#pragma once
// The image-transfer messages, listed once: the protocol base's handlers and
// dispatch, the texts and the instrument stand-in are built from this list.

#include "tarn/protocol/Catalog.h"
#include "tarn/protocol/it/ITMessages.h"

// X(Name, Answer), in handler order (see tarn/protocol/Catalog.h).
// clang-format off
#define TARN_IT_MESSAGES(X)                     \
    X(ReqUpdRefChecksum, AckUpdRefChecksum)     \
    X(ReqChecksum,       RpyChecksum)           \
    X(ReqMemWrite,       AckMemWrite)           \
    X(ReqMemDump,        AckMemDump)            \
    X(ReqReset,          AckReset)              \
    X(ReqErase,          AckErase)              \
    X(ReqXfrEnd,         AckXfrEnd)             \
    X(ReqXfrData,        AckXfrData)            \
    X(ReqXfrBegin,       AckXfrBegin)           \
    X(QryInfo,           RpyInfo)               \
    X(AckUpdRefChecksum, AckUpdRefChecksum)     \
    X(RpyChecksum,       RpyChecksum)           \
    X(AckMemWrite,       AckMemWrite)           \
    X(AckMemDump,        AckMemDump)            \
    X(AckReset,          AckReset)              \
    X(AckErase,          AckErase)              \
    X(AckXfrEnd,         AckXfrEnd)             \
    X(AckXfrData,        AckXfrData)            \
    X(AckXfrBegin,       AckXfrBegin)           \
    X(RpyInfo,           RpyInfo)
// clang-format on

namespace Tarn::Protocol::IT {

using Tarn::Protocol::CNoAnswer;

/// Every image-transfer message, indexed by id.
inline constexpr auto kMessages = MakeCatalogue({TARN_IT_MESSAGES(TARN_MESSAGE_INFO)});

}  // namespace Tarn::Protocol::IT
