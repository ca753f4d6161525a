#include "tools/pnc/Builder.h"

#include "image/PncImage.h"
#include "tarn/osimage/OsHeader.h"

#include <gtest/gtest.h>

namespace {

using namespace Pnc::Builder;

TEST(ImageBuilder, ParsesSectionSpecs)
{
    std::string error;
    // The comma inside "a,b.bin" ends the file value at "a" and leaves "b.bin" as a key without
    // "=", so the whole spec fails.
    auto section = ParseSection("id=1,version=300,build=0x10,address=0x8000,file=a,b.bin", error);
    EXPECT_FALSE(section) << "a comma ends the value";

    // Keys may come in any order, decimal and 0x-prefixed values are both read, and standin= sets
    // the source to StandIn with its number as the length.
    section = ParseSection("address=0x8000,id=0,build=222,version=300,standin=491520", error);
    ASSERT_TRUE(section) << error;
    EXPECT_EQ(section->id, 0u);
    EXPECT_EQ(section->version, 300u);
    EXPECT_EQ(section->build, 222u);
    EXPECT_EQ(section->address, 0x8000u);
    EXPECT_EQ(section->source, CSectionSpec::ESource::StandIn);
    EXPECT_EQ(section->length, 491520u);

    // An address may use the full 32 bits; only id and build refuse 0xFFFFFFFF.
    section = ParseSection("id=3,version=1,build=2,address=0xFFFFFFFE,file=dir/tp.bin", error);
    ASSERT_TRUE(section) << error;
    EXPECT_EQ(section->source, CSectionSpec::ESource::File);
    EXPECT_EQ(section->file, "dir/tp.bin");
    EXPECT_EQ(section->address, 0xFFFFFFFEu);
}

TEST(ImageBuilder, RefusesBadSectionSpecs)
{
    // Every spec here must give no section and must also leave a message in error.
    const char* const bad[] = {
        "",
        "version=300,build=222,address=0,standin=100",              // no id
        "id=0,version=300,build=222,address=0",                     // no bytes
        "id=0,version=300,build=222,address=0,standin=100,file=x",  // two sources
        "id=0,version=300,build=222,address=0,file=",               // empty path
        "id=0,version=3.0,build=222,address=0,standin=100",         // not a number
        "id=0,version=300,build=222,address=0x,standin=100",
        "id=0,version=300,build=222,address=0x100000000,standin=100",  // beyond 32 bits
        "id=0,version=-1,build=222,address=0,standin=100",
        "id=0,version=300,build=222,address=0,standin=100,colour=red",  // unknown key
        "id=0,version=300,build,address=0,standin=100",
        "id=0xFFFFFFFF,version=300,build=222,address=0,standin=100",  // marks unused
        "id=0,version=300,build=0xFFFFFFFF,address=0,standin=100",    // would not validate
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseSection(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Failures are reported with EXPECT rather than ASSERT, so a bad spec marks the test failed but
// still returns a section, with empty bytes when generation failed.
CSection Generated(const char* text)
{
    std::string error;
    auto section = ParseSection(text, error);
    EXPECT_TRUE(section) << error;
    auto bytes = GenerateBytes(*section, error);
    EXPECT_TRUE(bytes) << error;
    return {{section->id, section->version, section->build, section->address, 0},
            bytes ? *bytes : std::vector<std::uint8_t>{}};
}

TEST(ImageBuilder, BuildsWhatTheParserReads)
{
    // pattern=0 gives a section of zero bytes, so lengths of 990, 0 and 99 are laid out.
    const std::vector<CSection> sections = {
        Generated("id=0,version=300,build=222,address=0x8000,standin=990"),
        Generated("id=1,version=101,build=3,address=0x90000,pattern=0"),
        Generated("id=2,version=5,build=6,address=7,pattern=99"),
    };
    std::string error;
    const auto image = BuildImage(sections, error);
    ASSERT_TRUE(image) << error;
    // An 80-byte header with four entries comes first, then the section bytes back to back: 80 +
    // 990 + 0 + 99 = 1169.
    ASSERT_EQ(image->size(), 80u + 990u + 0u + 99u);

    const PncImage parsed(image->data(), image->size());
    ASSERT_TRUE(parsed.IsValid());
    // Only ids 0 to 2 were given, so the fourth entry stays unused.
    EXPECT_FALSE(parsed.IsPresent(3));
    for (const CSection& s : sections) {
        SCOPED_TRACE(s.entry.id);
        EXPECT_EQ(parsed.GetVersion(s.entry.id), s.entry.version);
        EXPECT_EQ(parsed.GetBuild(s.entry.id), s.entry.build);
        EXPECT_EQ(parsed.GetAddress(s.entry.id), s.entry.address);
        ASSERT_EQ(parsed.GetLength(s.entry.id), s.bytes.size());
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), parsed.GetSectionData(s.entry.id)));
    }
    const auto os = Tarn::OsImage::IntactOs({parsed.GetSectionData(0), parsed.GetLength(0)});
    ASSERT_TRUE(os);
    EXPECT_EQ(os->version, 300);
    EXPECT_EQ(os->build, 222);

    // No sections: a header of four unused entries, still a valid image.
    const auto empty = BuildImage({}, error);
    ASSERT_TRUE(empty);
    // Unused entries are all 0xFF bytes, the same value that id=0xFFFFFFFF is refused for.
    EXPECT_EQ(*empty, std::vector<std::uint8_t>(80, 0xFF));
}

TEST(ImageBuilder, RefusesWhatCannotBeBuilt)
{
    std::string error;
    // Five sections do not fit the header's four entries.
    EXPECT_FALSE(BuildImage(std::vector<CSection>(5), error));
    EXPECT_FALSE(error.empty());

    // Not next to each other, and the message names the id.
    error.clear();
    // The repeated id 2 is found even with id 0 between the two copies.
    EXPECT_FALSE(BuildImage({Generated("id=2,version=1,build=1,address=0,pattern=4"),
                             Generated("id=0,version=1,build=1,address=0,pattern=4"),
                             Generated("id=2,version=1,build=1,address=0x100,pattern=4")},
                            error));
    EXPECT_EQ(error,
              "section id 2 is given twice; the tool finds sections by id and would never send the second");

    CSectionSpec standIn;
    standIn.source = CSectionSpec::ESource::StandIn;
    standIn.length = static_cast<std::uint32_t>(Tarn::OsImage::kHeaderSize) - 1;  // no room for the OS header
    error.clear();
    EXPECT_FALSE(GenerateBytes(standIn, error));
    EXPECT_FALSE(error.empty());

    standIn.length = 100;
    // 0x10000 is 65536, one more than 16 bits can hold.
    standIn.version = 0x10000;  // the OS header holds 16 bits
    error.clear();
    EXPECT_FALSE(GenerateBytes(standIn, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
