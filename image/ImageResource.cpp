#include "image/ImageResource.h"

#include "platform/resource/Resource.h"

namespace Res = Platform::Resource;

ImageResource::ImageResource()
{
    Res::HResource found = Res::Find(kType, kId);
    if (found == nullptr) {
        m_error = "ERROR: FindResource: Unable to find resource.";
        return;
    }
    Res::HLoaded loaded = Res::Load(found);
    if (loaded == nullptr) {
        m_error = "ERROR: LoadResource: Unable to load bin file resource.";
        return;
    }
    const void* bytes = Res::Lock(loaded);
    if (bytes == nullptr) {
        m_error = "ERROR: LockResource: Unable to lock bin file resource.";
        return;
    }
    m_data = static_cast<const std::uint8_t*>(bytes);
    m_size = Res::Size(found);
    m_ok = true;
}
