#pragma once
// The display messages, listed once: the protocol base's handlers and
// dispatch, the texts and the instrument stand-in are built from this list.

#include "tarn/protocol/Catalog.h"
#include "tarn/protocol/ui/UIMessages.h"

// X(Name, Answer), in handler order (see tarn/protocol/Catalog.h).
// clang-format off
#define TARN_UI_MESSAGES(X)         \
    X(ReqProgress, NoAnswer)        \
    X(ReqText,     NoAnswer)        \
    X(QryInfo,     RpyInfo)         \
    X(ReqEnd,      AckEnd)          \
    X(ReqBegin,    AckBegin)        \
    X(RpyInfo,     RpyInfo)         \
    X(AckEnd,      AckEnd)          \
    X(AckBegin,    AckBegin)
// clang-format on

namespace Tarn::Protocol::UI {

using Tarn::Protocol::CNoAnswer;

/// Every display message, indexed by id.
inline constexpr auto kMessages = MakeCatalogue({TARN_UI_MESSAGES(TARN_MESSAGE_INFO)});

}  // namespace Tarn::Protocol::UI
