#pragma once
// The control messages, listed once: the protocol base's handlers and
// dispatch, the texts and the instrument stand-in are built from this list.

#include "tarn/protocol/Catalog.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"

// X(Name, Answer), in handler order (see tarn/protocol/Catalog.h).
// clang-format off
#define TARN_CTRL_MESSAGES(X)            \
    X(ReqSetSerial,   AckSetSerial)      \
    X(QryVersionSpec, RpyVersionSpec)    \
    X(ReqBoot,        NoAnswer)          \
    X(ReqReboot,      NoAnswer)          \
    X(QryProtocol,    RpyProtocol)       \
    X(QryVersion,     RpyVersion)        \
    X(AckSetSerial,   AckSetSerial)      \
    X(RpyVersionSpec, RpyVersionSpec)    \
    X(RpyProtocol,    RpyProtocol)       \
    X(RpyVersion,     RpyVersion)
// clang-format on

namespace Tarn::Protocol::Ctrl {

using Tarn::Protocol::CNoAnswer;

/// Every control message, indexed by id.
inline constexpr auto kMessages = MakeCatalogue({TARN_CTRL_MESSAGES(TARN_MESSAGE_INFO)});

}  // namespace Tarn::Protocol::Ctrl
