// The program's resources on Windows: the executable's own resource
// section, which windres fills from the .rc that kettlor_add_resources()
// generates, read through FindResourceW, LoadResource, LockResource and
// SizeofResource. The system maps the section with the image: nothing is
// copied or freed.

#include "platform/resource/Entry.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace Platform::Resource {

namespace {

// One record per resource found, kept for the process, so that a handle
// stays valid and a second lookup answers the same one.
CEntries& Found()
{
    static CEntries found;
    return found;
}

// Resource type names are matched without regard to case by the system;
// ours are upper-case letters, digits and '_' (cmake/Resources.cmake), and
// a name outside that set names nothing, as on every other system.
bool IsTypeName(std::string_view type)
{
    return !type.empty() && std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

HMODULE Self() { return GetModuleHandleW(nullptr); }

}  // namespace

namespace Program {

HResource Find(std::string_view type, int id)
{
    if (!IsTypeName(type) || id < 1 || id > 0xFFFF)
        return nullptr;
    const std::wstring wideType(type.begin(), type.end());
    HRSRC found = FindResourceW(Self(), MAKEINTRESOURCEW(id), wideType.c_str());
    if (found == nullptr)
        return nullptr;

    CEntries& f = Found();
    std::lock_guard guard(f.lock);
    if (const CEntry* known = f.Lookup(type, id))
        return known;
    CEntry entry{std::string(type), id};
    entry.found = found;
    f.list.push_back(std::move(entry));
    return &f.list.back();
}

HLoaded Load(HResource resource)
{
    HGLOBAL loaded = LoadResource(Self(), static_cast<HRSRC>(resource->found));
    if (loaded == nullptr)
        return nullptr;
    CEntries& f = Found();
    std::lock_guard guard(f.lock);
    // The same HGLOBAL every time for a resource of the image.
    CEntry* entry = f.Lookup(resource->type, resource->id);
    entry->loaded = loaded;
    return entry;
}

const void* Lock(HLoaded loaded)
{
    CEntries& f = Found();
    std::lock_guard guard(f.lock);
    return LockResource(static_cast<HGLOBAL>(loaded->loaded));
}

std::uint32_t Size(HResource resource)
{
    return static_cast<std::uint32_t>(SizeofResource(Self(), static_cast<HRSRC>(resource->found)));
}

}  // namespace Program

}  // namespace Platform::Resource
