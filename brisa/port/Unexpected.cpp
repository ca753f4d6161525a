#include "brisa/port/Unexpected.h"

#include <wx/translation.h>

namespace Brisa::Port {

wxString UnexpectedText(EUnexpected kind, const char* name, int state)
{
    if (kind == EUnexpected::Message)
        // TRANSLATORS: %s names a message of the protocol, such as CRpyVersion; %d is the internal state.
        return wxString::Format(_("Unexpected %s message. State seems broken (%d)."), name, state);
    // TRANSLATORS: %s names a call inside the tool, such as ITProtocolFinished; %d is the internal state.
    return wxString::Format(_("Unexpected %s. State seems broken (%d)."), name, state);
}

}  // namespace Brisa::Port
