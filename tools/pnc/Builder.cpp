/*
 * Turns command-line section texts into a PNC container. ParseSection checks one comma-separated
 * key=value text and fills a CSectionSpec. GenerateBytes makes the bytes of generated sections;
 * the caller reads file sections itself and pairs each entry with its bytes. BuildImage writes a
 * header of kEntryCount entries and then the sections' bytes in order. Each step reports failure
 * by returning nothing, with its reason in `error`.
 */
#include "tools/pnc/Builder.h"

#include "tarn/osimage/OsHeader.h"
#include "tarn/text/Number.h"

#include <limits>

namespace Pnc::Builder {

std::optional<CSectionSpec> ParseSection(std::string_view text, std::string& error)
{
    CSectionSpec wanted;
    // A key may repeat, and the later value wins. Every source key raises `sources`, so
    // "file=a,pattern=4" counts 2 and is refused below.
    bool hasId = false, hasVersion = false, hasBuild = false, hasAddress = false;
    int sources = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // A trailing comma ends the loop. A leading or doubled comma yields an empty item, which
        // has no '=' and is refused.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);

        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            error = "expected key=value, got '" + std::string(item) + "'";
            return std::nullopt;
        }
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = item.substr(eq + 1);
        // The path is everything after the first '=' and may itself hold '='. It cannot hold a
        // comma, because the split came first.
        if (key == "file") {
            if (value.empty()) {
                error = "file= needs a path";
                return std::nullopt;
            }
            wanted.source = CSectionSpec::ESource::File;
            wanted.file = value;
            ++sources;
            continue;
        }
        // Every key other than file= is parsed as a number before it is checked. So "colour=red"
        // is refused as "'red' is not a 32-bit number (for colour)", not as an unknown key.
        const auto parsed = Tarn::Text::ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max());
        if (!parsed) {
            error = "'" + std::string(value) + "' is not a 32-bit number (for " + std::string(key) + ")";
            return std::nullopt;
        }
        const auto number = static_cast<std::uint32_t>(*parsed);
        if (key == "id") {
            wanted.id = number;
            hasId = true;
        } else if (key == "version") {
            wanted.version = number;
            hasVersion = true;
        } else if (key == "build") {
            wanted.build = number;
            hasBuild = true;
        } else if (key == "address") {
            wanted.address = number;
            hasAddress = true;
        } else if (key == "standin" || key == "pattern") {
            wanted.source =
                key == "standin" ? CSectionSpec::ESource::StandIn : CSectionSpec::ESource::Pattern;
            wanted.length = number;
            ++sources;
        } else {
            error = "unknown key '" + std::string(key) + "'";
            return std::nullopt;
        }
    }
    if (!hasId || !hasVersion || !hasBuild || !hasAddress) {
        error = "a section needs id, version, build and address";
        return std::nullopt;
    }
    if (sources != 1) {
        error = "a section needs exactly one of file=, standin=, pattern=";
        return std::nullopt;
    }
    // An all-ones word in a used entry would make the image fail validation.
    if (wanted.id == kUnused || wanted.version == kUnused || wanted.build == kUnused ||
        wanted.address == kUnused) {
        error = "0xFFFFFFFF marks unused entries and cannot be a section's id, version, build or address";
        return std::nullopt;
    }
    return wanted;
}

std::optional<std::vector<std::uint8_t>> GenerateBytes(const CSectionSpec& wanted, std::string& error)
{
    // A file section returns nothing and leaves `error` empty, so a caller must check `source`
    // before treating nothing as a failure.
    switch (wanted.source) {
    case CSectionSpec::ESource::File: return std::nullopt;
    case CSectionSpec::ESource::StandIn: {
        if (wanted.length < Tarn::OsImage::kHeaderSize) {
            error = "a stand-in OS needs at least " + std::to_string(Tarn::OsImage::kHeaderSize) + " bytes";
            return std::nullopt;
        }
        // The parse accepted 32-bit values; FillStandInOs takes 16-bit ones, so larger values are
        // refused here instead of being cut short.
        if (wanted.version > 0xFFFF || wanted.build > 0xFFFF) {
            error = "a stand-in OS carries a 16-bit version and build";
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(wanted.length);
        Tarn::OsImage::FillStandInOs(bytes, static_cast<std::uint16_t>(wanted.version),
                                     static_cast<std::uint16_t>(wanted.build));
        return bytes;
    }
    case CSectionSpec::ESource::Pattern: {
        // A length of 0 gives an empty section. Each byte wraps to 8 bits; for id 2, byte 0 is
        // 0+14+1 = 15, byte 1 is 46, and byte 9 is 294, which is stored as 38.
        std::vector<std::uint8_t> bytes(wanted.length);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 31 + wanted.id * 7 + 1);
        }
        return bytes;
    }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> BuildImage(const std::vector<CSection>& sections, std::string& error)
{
    if (sections.size() > kEntryCount) {
        error = "an image holds at most " + std::to_string(kEntryCount) + " sections";
        return std::nullopt;
    }
    // An image that would not validate: the tool looks sections up by id.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // A pairwise check, at most six comparisons for four sections.
        for (std::size_t j = 0; j < i; ++j) {
            if (sections[j].entry.id == sections[i].entry.id) {
                error = "section id " + std::to_string(sections[i].entry.id) +
                        " is given twice; the tool finds sections by id and would never send the second";
                return std::nullopt;
            }
        }
    }
    // The sum is kept in 64 bits, so adding sizes cannot wrap before the 32-bit limit is tested.
    std::uint64_t total = kHeaderSize;
    for (const CSection& s : sections) {
        // A length of kUnused or more could not be stored in the 32-bit entry as a used length.
        if (s.bytes.size() >= kUnused) {
            error = "a section must be shorter than 4 GiB";
            return std::nullopt;
        }
        total += s.bytes.size();
    }
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        error = "the image must be shorter than 4 GiB";
        return std::nullopt;
    }

    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(total));
    // Every one of the kEntryCount slots is encoded, so the header's size does not depend on how
    // many sections there are.
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        PncSectionEntry entry;  // unused unless a section fills it
        if (i < sections.size()) {
            entry = sections[i].entry;
            // The length comes from the bytes, replacing whatever the entry held; Build in
            // main.cpp passes 0.
            entry.length = static_cast<std::uint32_t>(sections[i].bytes.size());
        }
        const auto words = EncodeEntry(entry);
        image.insert(image.end(), words.begin(), words.end());
    }
    // The bytes follow one another with no padding, in entry order. The entries' addresses play no
    // part in this layout.
    for (const CSection& s : sections) {
        image.insert(image.end(), s.bytes.begin(), s.bytes.end());
    }
    return image;
}

}  // namespace Pnc::Builder
