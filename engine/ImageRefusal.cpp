#include "engine/ImageRefusal.h"

#include <wx/translation.h>

wxString ImageRefusalText(PncImage::ERefusal refusal)
{
    switch (refusal) {
    case PncImage::ERefusal::None: break;
    case PncImage::ERefusal::NotValid:
        // TRANSLATORS: "note" is a slip of the English text, kept as it is; translate as "does not validate".
        return _("ERROR: Resource PNC-file does note validate.");
    case PncImage::ERefusal::NoSection:
        // Such an image would show a version its header does not hold, and
        // the update would reboot the instrument before the driver found
        // nothing to send.
        return _("ERROR: The update image holds no section to send.");
    }
    return wxString();
}
