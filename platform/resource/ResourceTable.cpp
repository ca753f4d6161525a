// The program's resources where its executable has no resource section: a
// table that the generated sources fill before main() runs.

#include "platform/resource/Entry.h"
#include "platform/resource/Register.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace Platform::Resource {

namespace {

// Function-local statics: registrations run during static initialisation, in
// whatever order the linker gives the translation units.
struct CTable {
    std::mutex lock;
    std::list<CEntry> registered;  // list: handles stay put while it grows
};

CTable& Table()
{
    static CTable table;
    return table;
}

}  // namespace

void Register(std::string_view type, int id, const void* bytes, std::size_t size)
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    t.registered.remove_if([&](const CEntry& e) { return e.id == id && e.type == type; });
    t.registered.push_back(CEntry{std::string(type), id, bytes, size});
}

namespace Program {

HResource Find(std::string_view type, int id)
{
    CTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = std::find_if(t.registered.begin(), t.registered.end(),
                           [&](const CEntry& e) { return e.id == id && e.type == type; });
    return it == t.registered.end() ? nullptr : &*it;
}

// Compiled in: loading and mapping cannot fail.
HLoaded Load(HResource resource) { return resource; }

const void* Lock(HLoaded loaded) { return loaded->bytes; }

std::uint32_t Size(HResource resource) { return static_cast<std::uint32_t>(resource->size); }

}  // namespace Program

}  // namespace Platform::Resource
