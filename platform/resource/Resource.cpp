#include "platform/resource/Resource.h"

#include "platform/resource/Entry.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace Platform::Resource {

namespace {

// The test overrides, newest first; a list, so handles stay put while it
// changes around them.
struct COverrides {
    std::mutex lock;
    std::list<CEntry> entries;
};

COverrides& Overrides()
{
    static COverrides overrides;
    return overrides;
}

const CEntry* Lookup(std::list<CEntry>& entries, std::string_view type, int id)
{
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const CEntry& e) { return e.id == id && e.type == type; });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace

HResource Find(std::string_view type, int id)
{
    {
        COverrides& o = Overrides();
        std::lock_guard guard(o.lock);
        if (const CEntry* e = Lookup(o.entries, type, id))
            return e->mode == CScopedOverride::EMode::Hide ? nullptr : e;
    }
    return Program::Find(type, id);
}

HLoaded Load(HResource resource)
{
    if (resource == nullptr)
        return nullptr;
    if (resource->overridden)
        return resource->mode == CScopedOverride::EMode::FailLoad ? nullptr : resource;
    return Program::Load(resource);
}

const void* Lock(HLoaded loaded)
{
    if (loaded == nullptr)
        return nullptr;
    if (loaded->overridden)
        return loaded->mode == CScopedOverride::EMode::FailLock ? nullptr : loaded->bytes;
    return Program::Lock(loaded);
}

std::uint32_t Size(HResource resource)
{
    if (resource == nullptr)
        return 0;
    if (resource->overridden)
        return static_cast<std::uint32_t>(resource->size);
    return Program::Size(resource);
}

CScopedOverride::CScopedOverride(std::string_view type, int id, std::span<const std::uint8_t> bytes)
{
    COverrides& o = Overrides();
    std::lock_guard guard(o.lock);
    CEntry entry{std::string(type), id, bytes.data(), bytes.size()};
    entry.overridden = true;
    o.entries.push_front(std::move(entry));
    m_entry = &o.entries.front();
}

CScopedOverride::CScopedOverride(std::string_view type, int id, EMode mode)
{
    // Load and lock failures keep the bytes and size behind them: those of
    // an older override, else the program's own.
    CEntry entry{std::string(type), id};
    entry.overridden = true;
    entry.mode = mode;
    COverrides& o = Overrides();
    std::unique_lock guard(o.lock);
    if (const CEntry* base = Lookup(o.entries, type, id)) {
        entry.bytes = base->bytes;
        entry.size = base->size;
    } else {
        guard.unlock();
        if (HResource own = Program::Find(type, id)) {
            entry.bytes = Program::Lock(Program::Load(own));
            entry.size = Program::Size(own);
        }
        guard.lock();
    }
    o.entries.push_front(std::move(entry));
    m_entry = &o.entries.front();
}

CScopedOverride::~CScopedOverride()
{
    COverrides& o = Overrides();
    std::lock_guard guard(o.lock);
    o.entries.remove_if([this](const CEntry& e) { return &e == m_entry; });
}

}  // namespace Platform::Resource
