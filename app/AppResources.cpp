/*
 * Makes the program's embedded resources usable by wxWidgets. Embedded is the one way to reach
 * resource bytes, and EmbeddedPng decodes those bytes into a bitmap. LoadLayout copies the layout
 * and the logo into the in-memory file system and loads the layout from there. For that, the
 * memory handler is made sure of first, and the logo file is placed before the layout loads.
 * AppIcon and Logo collect whichever PNG ids decode and skip the rest.
 */
#include "app/AppResources.h"

#include <memory>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xrc/xmlres.h>

#include "platform/resource/Resource.h"

namespace AppResources {

namespace {

// Points into bytes the resource owns; null data means nothing usable was found.
struct CBytes {
    const void* data = nullptr;
    std::uint32_t size = 0;
};

// The size is read only once Lock has given a pointer; otherwise the result is empty.
CBytes Embedded(const char* type, int id)
{
    namespace R = Platform::Resource;
    const R::HResource found = R::Find(type, id);
    const void* data = R::Lock(R::Load(found));
    if (!data)
        return {};
    return {data, R::Size(found)};
}

bool MemoryFileExists(const wxString& name)
{
    wxFileSystem fs;
    // The file is closed again at once; only whether OpenFile succeeded matters.
    std::unique_ptr<wxFSFile> file(fs.OpenFile(wxS("memory:") + name));
    return file != nullptr;
}

void EnsureMemoryHandler()
{
    // The handler's files are static, so a file can be added before the
    // handler is registered; opening it tells whether one is.
    const wxString probe = wxS("kettlor-probe.tmp");
    static const char kProbe[] = "probe";
    // sizeof counts the terminating NUL, so the probe holds 6 bytes.
    wxMemoryFSHandler::AddFile(probe, kProbe, sizeof kProbe);
    if (!MemoryFileExists(probe))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxMemoryFSHandler::RemoveFile(probe);
}

void PutMemoryFile(const wxString& name, const CBytes& bytes)
{
    // Removing an existing file first is what lets a second call replace it.
    if (MemoryFileExists(name))
        wxMemoryFSHandler::RemoveFile(name);
    // With no bytes the name stays absent, so an earlier copy does not survive.
    if (bytes.data)
        wxMemoryFSHandler::AddFile(name, bytes.data, bytes.size);
}

// An embedded PNG; none when it is missing or does not read.
wxBitmap EmbeddedPng(const char* type, int id)
{
    const CBytes png = Embedded(type, id);
    if (!png.data)
        return {};
    wxMemoryInputStream in(png.data, png.size);
    wxImage image;
    // Keeps a bad PNG's decoder messages out of the log while this scope lasts.
    wxLogNull quiet;
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG))
        return {};
    return wxBitmap(image);
}

}  // namespace

bool LoadLayout()
{
    EnsureMemoryHandler();
    const CBytes layout = Embedded(kLayoutType, kLayoutId);
    PutMemoryFile(kLayoutFile, layout);
    // Placed before the layout loads, because the layout names the logo file.
    PutMemoryFile(kLogoFile, Embedded(kLogoType, kLogoId));
    // Tested only after both puts, so the logo is refreshed even when the layout is missing.
    if (!layout.data)
        return false;
    wxXmlResource* xrc = wxXmlResource::Get();
    // Unloading first keeps a repeated call from adding a second copy of the same file.
    xrc->Unload(wxS("memory:") + kLayoutFile);
    return xrc->Load(wxS("memory:") + kLayoutFile);
}

wxIconBundle AppIcon()
{
    wxIconBundle bundle;
    // Each size also serves as the resource id, e.g. APPICON 24.
    for (int size : kIconSizes) {
        const wxBitmap bitmap = EmbeddedPng(kIconType, size);
        if (!bitmap.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(bitmap);
        bundle.AddIcon(icon);
    }
    return bundle;
}

wxBitmapBundle Logo()
{
    wxVector<wxBitmap> scales;
    for (int id : kLogoIds) {
        const wxBitmap bitmap = EmbeddedPng(kLogoType, id);
        if (bitmap.IsOk())
            scales.push_back(bitmap);
    }
    return wxBitmapBundle::FromBitmaps(scales);
}

}  // namespace AppResources
