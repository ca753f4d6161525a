/*
 * Resolves resource handles. Test overrides in a shared list are consulted first, and anything not
 * overridden falls through to this system's Program functions. Find, Load, Lock and Size each take
 * the previous step's handle and answer null or zero for null. An overridden entry answers from
 * its own bytes and mode. CScopedOverride puts an entry at the front for its lifetime, so the
 * newest override of a type and id wins.
 */
#include "platform/resource/Resource.h"

#include "platform/resource/Entry.h"

#include <algorithm>

namespace Platform::Resource {

// A linear scan that returns the first match; in the overrides this is the newest, since entries
// are pushed to the front.
CEntry* CEntries::Lookup(std::string_view type, int id)
{
    auto it =
        std::find_if(list.begin(), list.end(), [&](const CEntry& e) { return e.id == id && e.type == type; });
    return it == list.end() ? nullptr : &*it;
}

namespace {

// The test overrides, newest first.
CEntries& Overrides()
{
    static CEntries overrides;
    return overrides;
}

}  // namespace

HResource Find(std::string_view type, int id)
{
    {
        CEntries& o = Overrides();
        std::lock_guard guard(o.lock);
        // Hide answers null as though the resource did not exist, without consulting the program's
        // own.
        if (const CEntry* e = o.Lookup(type, id))
            return e->mode == CScopedOverride::EMode::Hide ? nullptr : e;
    }
    return Program::Find(type, id);
}

HLoaded Load(HResource resource)
{
    if (resource == nullptr)
        return nullptr;
    // An overridden entry never reaches Program, whose functions expect the system's handles in
    // found and loaded.
    if (resource->overridden)
        return resource->mode == CScopedOverride::EMode::FailLoad ? nullptr : resource;
    return Program::Load(resource);
}

const void* Lock(HLoaded loaded)
{
    if (loaded == nullptr)
        return nullptr;
    // FailLock fails only at this step, so Find, Load and Size still succeed first.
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
    CEntries& o = Overrides();
    std::lock_guard guard(o.lock);
    // Mode stays at its default, Replace, so every step answers from these bytes.
    CEntry entry{std::string(type), id, bytes.data(), bytes.size()};
    entry.overridden = true;
    o.list.push_front(std::move(entry));
    m_entry = &o.list.front();
}

CScopedOverride::CScopedOverride(std::string_view type, int id, EMode mode)
{
    // Load and lock failures keep the bytes and size behind them: those of
    // an older override, else the program's own.
    CEntry entry{std::string(type), id};
    entry.overridden = true;
    entry.mode = mode;
    CEntries& o = Overrides();
    std::unique_lock guard(o.lock);
    if (const CEntry* base = o.Lookup(type, id)) {
        entry.bytes = base->bytes;
        entry.size = base->size;
    } else {
        // The program's lookup is made without the overrides lock held.
        guard.unlock();
        if (HResource own = Program::Find(type, id)) {
            // If Load or Lock fails, bytes stays null while size still comes from the program.
            entry.bytes = Program::Lock(Program::Load(own));
            entry.size = Program::Size(own);
        }
        guard.lock();
    }
    o.list.push_front(std::move(entry));
    m_entry = &o.list.front();
}

CScopedOverride::~CScopedOverride()
{
    CEntries& o = Overrides();
    std::lock_guard guard(o.lock);
    // Removal is by address, so other overrides of the same type and id stay in place.
    o.list.remove_if([this](const CEntry& e) { return &e == m_entry; });
}

}  // namespace Platform::Resource
