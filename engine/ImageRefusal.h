#pragma once
// The words for an image that may not be sent.

#include <wx/string.h>

#include "image/PncImage.h"

/// Why `refusal` keeps an image from the instrument, in the user's language;
/// empty for PncImage::ERefusal::None. The engine leaves it on the status
/// line, after the status that the image does not validate.
wxString ImageRefusalText(PncImage::ERefusal refusal);
