#include "image/PncImage.h"

#include <cstdio>

PncImage::PncImage(const void* data, std::size_t size)
    : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0)
{
    // A short image yields only the words it holds whole; the rest of its
    // header stays unused so no lookup reaches past the given size.
    for (std::size_t e = 0; e < Pnc::kEntryCount; ++e) {
        std::uint32_t words[Pnc::kWordsPerEntry];
        for (std::size_t w = 0; w < Pnc::kWordsPerEntry; ++w) {
            const std::size_t at = e * Pnc::kEntrySize + w * 4;
            words[w] = at + 4 <= m_size ? Pnc::ReadWord(m_data + at) : Pnc::kUnused;
        }
        m_entries[e] = {words[0], words[1], words[2], words[3], words[4]};
    }
    m_parsed = m_size >= Pnc::kHeaderSize;
}

bool PncImage::IsValid() const
{
    if (!m_parsed) {
        return false;
    }
    std::uint64_t end = Pnc::kHeaderSize;
    bool unusedSeen = false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const PncSectionEntry& e = m_entries[i];
        if (e.IsUnused()) {
            unusedSeen = true;
            continue;
        }
        if (e.version == Pnc::kUnused || e.build == Pnc::kUnused || e.address == Pnc::kUnused ||
            e.length == Pnc::kUnused) {
            return false;
        }
        // Section offsets sum the lengths of all entries before, so a used
        // entry behind an unused one would start at a meaningless offset.
        if (unusedSeen) {
            return false;
        }
        // Sections are looked up by id: a second entry of an id would never
        // be sent, and the first would be sent in its place.
        for (std::size_t j = 0; j < i; ++j) {
            if (m_entries[j].id == e.id) {
                return false;
            }
        }
        end += e.length;
    }
    return end <= m_size;
}

PncImage::ERefusal PncImage::Refusal() const
{
    if (!IsValid()) {
        return ERefusal::NotValid;
    }
    if (!IsPresent(0)) {
        return ERefusal::NoSection;
    }
    return ERefusal::None;
}

bool PncImage::IsPresent(int index) const { return IdAt(index) != Pnc::kUnused; }

std::uint32_t PncImage::IdAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(Pnc::kEntryCount)) {
        return Pnc::kUnused;
    }
    return m_entries[static_cast<std::size_t>(index)].id;
}

const PncSectionEntry& PncImage::EntryFor(std::uint32_t id) const
{
    for (const PncSectionEntry& e : m_entries) {
        if (e.id == id) {
            return e;
        }
    }
    return m_entries[0];
}

std::uint32_t PncImage::GetVersion(std::uint32_t id) const { return EntryFor(id).version; }
std::uint32_t PncImage::GetBuild(std::uint32_t id) const { return EntryFor(id).build; }
std::uint32_t PncImage::GetAddress(std::uint32_t id) const { return EntryFor(id).address; }
std::uint32_t PncImage::GetLength(std::uint32_t id) const { return EntryFor(id).length; }

const std::uint8_t* PncImage::GetSectionData(std::uint32_t id) const
{
    std::uint64_t offset = Pnc::kHeaderSize;
    for (const PncSectionEntry& e : m_entries) {
        if (e.id == id) {
            break;
        }
        offset += e.length;
    }
    if (m_data == nullptr || offset > m_size) {
        return nullptr;
    }
    return m_data + offset;
}

std::string FormatVersion(std::uint32_t version, std::uint32_t build)
{
    const auto v = static_cast<std::uint16_t>(version);
    const auto b = static_cast<std::uint16_t>(build);
    char suffix[32] = "";
    if (v % 2 != 0) {
        std::snprintf(suffix, sizeof suffix, ", build %u", unsigned{b});
    }
    char text[64];
    std::snprintf(text, sizeof text, "v%.2f%s", v / 100.0, suffix);
    return text;
}
