#pragma once
// Inside platform/resource: the record behind a handle, and what each
// system's form of the lookup provides beneath the shared override table.

#include "platform/resource/Resource.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

namespace Platform::Resource {

struct CEntry {
    std::string type;
    int id = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    /// An entry of the test overrides, answered by Resource.cpp alone.
    bool overridden = false;
    CScopedOverride::EMode mode = CScopedOverride::EMode::Replace;
    /// The system's own handles where it keeps the resources (Windows:
    /// the HRSRC found and the HGLOBAL loaded); unused elsewhere.
    void* found = nullptr;
    void* loaded = nullptr;
};

/// Entries under a lock; a list, so that handles stay put while it changes.
struct CEntries {
    std::mutex lock;
    std::list<CEntry> list;

    /// The first entry of `type` and `id`, or nullptr. Call with the lock held.
    CEntry* Lookup(std::string_view type, int id);
};

namespace Program {

// The program's own resources, as this system keeps them; the steps behave
// as those of Resource.h. Entries stay valid for the life of the process.
HResource Find(std::string_view type, int id);
HLoaded Load(HResource resource);
const void* Lock(HLoaded loaded);
std::uint32_t Size(HResource resource);

}  // namespace Program

}  // namespace Platform::Resource
