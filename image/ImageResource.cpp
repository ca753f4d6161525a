#include "image/ImageResource.h"

#include "platform/resource/Resource.h"

namespace Res = Platform::Resource;

// Marks a text for the message catalog; the layer has no toolkit, so whoever
// shows the text translates it.
#define N_(text) text

ImageResource::ImageResource()
{
    Res::HResource found = Res::Find(kType, kId);
    if (found == nullptr) {
        m_error = N_("ERROR: FindResource: Unable to find resource.");
        return;
    }
    Res::HLoaded loaded = Res::Load(found);
    if (loaded == nullptr) {
        m_error = N_("ERROR: LoadResource: Unable to load bin file resource.");
        return;
    }
    const void* bytes = Res::Lock(loaded);
    if (bytes == nullptr) {
        m_error = N_("ERROR: LockResource: Unable to lock bin file resource.");
        return;
    }
    m_data = static_cast<const std::uint8_t*>(bytes);
    m_size = Res::Size(found);
    m_ok = true;
}
