#include "platform/window/Foreground.h"

#include <wx/toplevel.h>

namespace Platform::Window {

void BringToFront(wxTopLevelWindow& window)
{
    window.Raise();
    // The toolkit's request yields to the running event loop, which does
    // not run yet while the application starts.
    wxTopLevelWindow* shown = &window;
    window.CallAfter([shown] { shown->RequestUserAttention(); });
}

}  // namespace Platform::Window
