#pragma once
// A fact that holds from the first time it is seen until it is cleared, with
// the reason it came to hold.

#include <wx/string.h>

namespace Brisa::Port {

/// Keeps the first reason it is given; later ones do not replace it, so what
/// it tells is what happened first, not what followed from it (the failure
/// that ended a run, the failure of a stream, a stream heard echoing).
class CLatch {
public:
    /// Sets the latch with `reason` unless it is set already; true when this
    /// call set it.
    bool Set(const wxString& reason = wxString())
    {
        if (m_set)
            return false;
        m_set = true;
        m_reason = reason;
        return true;
    }
    void Clear()
    {
        m_set = false;
        m_reason.clear();
    }
    bool IsSet() const { return m_set; }
    /// Empty while the latch is not set, or when it was set without one.
    const wxString& GetReason() const { return m_reason; }

private:
    bool m_set = false;
    wxString m_reason;
};

}  // namespace Brisa::Port
