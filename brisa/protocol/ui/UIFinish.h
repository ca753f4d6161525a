#pragma once
// How the display client reports the instrument's answers to its owner.

#include "tarn/protocol/ui/UIMessages.h"

namespace Brisa::Protocol::UI {

/// Receiver of the display client's answers. Each is called after the
/// client's state has moved on, so the receiver may send its next request
/// from inside the call.
class IUIFinish {
public:
    /// The instrument answered CReqBegin; `failed` when its Result was not 0.
    virtual void AfterUIBegin(bool failed) = 0;
    /// The instrument answered CReqEnd; `failed` when its Result was not 0.
    virtual void AfterUIEnd(bool failed) = 0;
    /// The instrument answered CQryInfo. `entries` is the client's own array
    /// of 8 records, of which the first `count` are valid; it lives as long
    /// as the client.
    virtual void OnInfoRecevied(bool failed, int count, const Tarn::Protocol::UI::CUIInfoEntry* entries) = 0;

protected:
    ~IUIFinish() = default;
};

}  // namespace Brisa::Protocol::UI
