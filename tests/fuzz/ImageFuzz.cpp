// Arbitrary bytes as an OS image container. The parser must never read
// outside the bytes it is given, and whatever it answers for a valid image
// must hold: every section lies inside the image, and every byte the update
// would send from it is read here, together with the OS header at its start
// as kettlor-pnc reads it. No two used entries of a valid image share an id.
// A valid image is built again by the image builder from what the parser
// read: header and sections must come out as they went in.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "image/PncImage.h"
#include "tarn/osimage/OsHeader.h"
#include "tools/pnc/Builder.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "image fuzz: %s\n", what);
    std::abort();
}

volatile uint64_t g_sink;

void Mix(uint64_t v) { g_sink = (g_sink ^ v) * 0x100000001B3ull; }

// What a reader of the image sees of section `id`: its words, its version
// text and, for a valid image, all its bytes and the OS header at its start.
// Returns the section's bytes, empty unless the image is valid.
std::span<const uint8_t> ReadSection(const PncImage& image, uint32_t id, const uint8_t* data, size_t size,
                                     bool valid)
{
    Mix(image.GetAddress(id));
    const std::string version = FormatVersion(image.GetVersion(id), image.GetBuild(id));
    if (version.empty() || version[0] != 'v')
        Fail("a version text that does not start with v");

    const uint8_t* section = image.GetSectionData(id);
    if (section == nullptr)
        return {};
    const auto offset = static_cast<size_t>(section - data);
    if (offset < Pnc::kHeaderSize || offset > size)
        Fail("a section starts outside the image");
    if (!valid)
        return {};
    const uint32_t length = image.GetLength(id);
    if (length > size - offset)
        Fail("a section of a valid image reaches past its end");
    const std::span<const uint8_t> bytes(section, length);
    uint64_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    Mix(sum);
    if (const auto os = Tarn::OsImage::IntactOs(bytes)) {
        if (os->payloadLength > length - Tarn::OsImage::kHeaderSize)
            Fail("an intact OS whose payload reaches past its section");
        Mix(os->version ^ os->build);
    }
    return bytes;
}

// A valid image, whose used entries have distinct ids, built again from what
// the parser read of them, must give the image's own header entries and
// section bytes. Unused entries are not compared: the builder writes them
// all 0xFFFFFFFF, while a valid image may hold anything behind the id.
void CheckRebuilt(const std::vector<Pnc::Builder::CSection>& sections, const uint8_t* data, size_t size)
{
    std::string error;
    const auto built = Pnc::Builder::BuildImage(sections, error);
    if (!built)
        Fail("the builder refused what a valid image holds");
    if (built->size() > size)
        Fail("the rebuilt image is larger than the image");
    for (size_t i = 0; i < built->size(); ++i) {
        const bool unusedEntry = i < Pnc::kHeaderSize && i / Pnc::kEntrySize >= sections.size();
        if (!unusedEntry && (*built)[i] != data[i])
            Fail("the rebuilt image differs from the image");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PncImage image(data, size);
    const bool valid = image.IsValid();

    std::vector<Pnc::Builder::CSection> sections;
    std::set<uint32_t> ids;
    // One index before and one after the four entries: both read as unused.
    for (int index = -1; index <= static_cast<int>(Pnc::kEntryCount); ++index) {
        const uint32_t id = image.IdAt(index);
        if (image.IsPresent(index) != (id != Pnc::kUnused))
            Fail("IsPresent disagrees with IdAt");
        if (id == Pnc::kUnused)
            continue;
        const std::span<const uint8_t> bytes = ReadSection(image, id, data, size, valid);
        if (valid && !ids.insert(id).second)
            Fail("a valid image with two used entries of one id");
        if (valid) {
            const PncSectionEntry entry{id, image.GetVersion(id), image.GetBuild(id), image.GetAddress(id),
                                        image.GetLength(id)};
            sections.push_back({entry, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        }
    }
    // Lookups of ids that no used entry has: the unused one, and one beyond.
    ReadSection(image, Pnc::kUnused, data, size, false);
    ReadSection(image, Pnc::kEntryCount, data, size, false);
    if (valid)
        CheckRebuilt(sections, data, size);
    return 0;
}
