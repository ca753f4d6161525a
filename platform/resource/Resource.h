#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// Resources compiled into the program: byte blobs looked up by a type text
/// ("BIN", "XRC", "PNG", ...) and an integer id, in the four steps of the
/// classic resource API:
///
///     HResource found = Find("BIN", 101);     // nullptr: no such resource
///     HLoaded loaded = Load(found);            // nullptr: cannot be loaded
///     const void* bytes = Lock(loaded);        // nullptr: cannot be mapped
///     std::uint32_t size = Size(found);        // 0 for nullptr
///
/// Each step takes nullptr and then answers nullptr (or 0). The bytes stay
/// mapped, read-only, for the life of the process; nothing is copied or freed.
///
/// The build embeds the files: kettlor_add_resources() in
/// cmake/Resources.cmake puts each into the executable, on Windows as a
/// resource of the executable's own resource section (found through the
/// system's FindResource, LoadResource, LockResource and SizeofResource),
/// elsewhere in a table that a generated source fills before main() runs.
/// Type names are upper-case letters, digits and '_', matched exactly.
/// Lookups are safe from any thread.
namespace Platform::Resource {

struct CEntry;
using HResource = const CEntry*;
/// A loaded resource; the same record as its HResource, kept distinct in name
/// so that callers follow the steps.
using HLoaded = const CEntry*;

HResource Find(std::string_view type, int id);
HLoaded Load(HResource resource);
const void* Lock(HLoaded loaded);
std::uint32_t Size(HResource resource);

/// For tests: changes one entry of the table for the lifetime of the object,
/// in-process. Overrides nest; the newest one for a type and id wins, and the
/// table is as before once it is destroyed. Handles obtained through an
/// override must not be used after it ends.
class CScopedOverride {
public:
    enum class EMode {
        Replace,   ///< Find answers with the given bytes (adds the entry if new)
        Hide,      ///< Find answers nullptr
        FailLoad,  ///< Find succeeds, Load answers nullptr
        FailLock,  ///< Find and Load succeed, Lock answers nullptr
    };

    /// Replace (or add) the entry with `bytes`, which must outlive the override.
    CScopedOverride(std::string_view type, int id, std::span<const std::uint8_t> bytes);
    /// Hide the entry or make one of its steps fail.
    CScopedOverride(std::string_view type, int id, EMode mode);
    ~CScopedOverride();

    CScopedOverride(const CScopedOverride&) = delete;
    CScopedOverride& operator=(const CScopedOverride&) = delete;

private:
    const CEntry* m_entry;
};

}  // namespace Platform::Resource
