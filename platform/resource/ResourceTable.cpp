// The program's resources where its executable has no resource section: a
// table that the generated sources fill before main() runs.

#include "platform/resource/Entry.h"
#include "platform/resource/Register.h"

namespace Platform::Resource {

namespace {

// A function-local static: registrations run during static initialisation,
// in whatever order the linker gives the translation units.
CEntries& Table()
{
    static CEntries table;
    return table;
}

}  // namespace

void Register(std::string_view type, int id, const void* bytes, std::size_t size)
{
    CEntries& t = Table();
    std::lock_guard guard(t.lock);
    t.list.remove_if([&](const CEntry& e) { return e.id == id && e.type == type; });
    t.list.push_back(CEntry{std::string(type), id, bytes, size});
}

namespace Program {

HResource Find(std::string_view type, int id)
{
    CEntries& t = Table();
    std::lock_guard guard(t.lock);
    return t.Lookup(type, id);
}

// Compiled in: loading and mapping cannot fail.
HLoaded Load(HResource resource) { return resource; }

const void* Lock(HLoaded loaded) { return loaded->bytes; }

std::uint32_t Size(HResource resource) { return static_cast<std::uint32_t>(resource->size); }

}  // namespace Program

}  // namespace Platform::Resource
