#include "platform/resource/Resource.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace Platform::Resource {

struct CEntry {
    std::string type;
    int id = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    CScopedOverride::EMode mode = CScopedOverride::EMode::Replace;
};

namespace {

// Function-local statics: registrations run during static initialisation, in
// whatever order the linker gives the translation units.
struct CTable {
    std::mutex lock;
    std::list<CEntry> registered;  // list: handles stay put while it grows
    std::list<CEntry> overrides;   // newest first
};

CTable& Table()
{
    static CTable table;
    return table;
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
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    if (const CEntry* e = Lookup(t.overrides, type, id)) {
        return e->mode == CScopedOverride::EMode::Hide ? nullptr : e;
    }
    return Lookup(t.registered, type, id);
}

HLoaded Load(HResource resource)
{
    if (resource == nullptr || resource->mode == CScopedOverride::EMode::FailLoad) {
        return nullptr;
    }
    return resource;
}

const void* Lock(HLoaded loaded)
{
    if (loaded == nullptr || loaded->mode == CScopedOverride::EMode::FailLock) {
        return nullptr;
    }
    return loaded->bytes;
}

std::uint32_t Size(HResource resource) { return resource ? static_cast<std::uint32_t>(resource->size) : 0; }

void Register(std::string_view type, int id, const void* bytes, std::size_t size)
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    t.registered.remove_if([&](const CEntry& e) { return e.id == id && e.type == type; });
    t.registered.push_back(CEntry{std::string(type), id, bytes, size});
}

CScopedOverride::CScopedOverride(std::string_view type, int id, std::span<const std::uint8_t> bytes)
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    t.overrides.push_front(CEntry{std::string(type), id, bytes.data(), bytes.size(), EMode::Replace});
    m_entry = &t.overrides.front();
}

CScopedOverride::CScopedOverride(std::string_view type, int id, EMode mode)
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    // Load and lock failures keep the table's bytes and size behind them.
    const CEntry* base = Lookup(t.overrides, type, id);
    if (base == nullptr) {
        base = Lookup(t.registered, type, id);
    }
    CEntry entry{std::string(type), id, nullptr, 0, mode};
    if (base != nullptr) {
        entry.bytes = base->bytes;
        entry.size = base->size;
    }
    t.overrides.push_front(std::move(entry));
    m_entry = &t.overrides.front();
}

CScopedOverride::~CScopedOverride()
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    t.overrides.remove_if([this](const CEntry& e) { return &e == m_entry; });
}

}  // namespace Platform::Resource
