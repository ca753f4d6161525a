#pragma once

#include "image/PncFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// A parser over an image in memory (see PncFormat.h). It reads only the
/// header, never the section bytes, and never reads outside [data, data+size).
///
/// An image is valid when its whole header was read, every used entry has
/// none of version, build, address, length set to 0xFFFFFFFF, no two used
/// entries share an id, no unused entry comes before a used one, and the used
/// sections fit inside the image. A header of four unused entries is valid.
class PncImage {
public:
    /// Reads the header. A shorter image keeps the entries it could read
    /// whole; the others stay unused, and the image is not valid.
    PncImage(const void* data, std::size_t size);

    bool IsValid() const;

    /// Why the image may not be sent to the instrument.
    enum class ERefusal {
        None,       ///< it may be sent
        NotValid,   ///< it does not validate (IsValid)
        NoSection,  ///< it validates but holds no section to send
    };
    /// Whether the image may be sent, and if not, why. A valid image uses its
    /// entries from the first on, so one whose first entry is unused holds
    /// none; its version would be one the header does not hold.
    ERefusal Refusal() const;

    /// Entry `index` (0..3) is used. Any other index is not present.
    bool IsPresent(int index) const;
    /// The id word of entry `index`; 0xFFFFFFFF for an index outside 0..3.
    std::uint32_t IdAt(int index) const;

    /// Words of the first entry whose id is `id`, or of entry 0 when none is.
    std::uint32_t GetVersion(std::uint32_t id) const;
    std::uint32_t GetBuild(std::uint32_t id) const;
    std::uint32_t GetAddress(std::uint32_t id) const;
    std::uint32_t GetLength(std::uint32_t id) const;

    /// Start of the section `id`: the data plus the header plus the lengths
    /// of the entries before the first entry whose id is `id` (all four when
    /// none is). nullptr when that offset lies beyond the image, which only
    /// an invalid image or an absent id can give.
    const std::uint8_t* GetSectionData(std::uint32_t id) const;

private:
    const PncSectionEntry& EntryFor(std::uint32_t id) const;

    bool m_parsed = false;
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::array<PncSectionEntry, Pnc::kEntryCount> m_entries{};
};

/// "v3.00" for 300; odd versions carry the build: "v3.01, build 5".
/// Both numbers are taken as unsigned 16-bit values.
std::string FormatVersion(std::uint32_t version, std::uint32_t build);
