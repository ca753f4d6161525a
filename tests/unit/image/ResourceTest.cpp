/*
 * Tests the resource lookup chain and the image types built on it. Find gives a handle, Load takes
 * that handle, Lock gives the bytes, and Size takes the Find handle again. A null at any step
 * passes through to the next, so a single null check on the bytes covers all three steps.
 * CScopedOverride changes one type and id for the life of its scope: it can replace, add, hide or
 * fail one step. ImageResource, PncImage and IntactOs are then checked against the two embedded
 * images.
 */
#include "platform/resource/Resource.h"
#include "image/ImageResource.h"
#include "image/PncImage.h"
#include "tarn/osimage/OsHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace Res = Platform::Resource;

namespace {

// Embedded by the build from fixture.txt, empty.bin, tp.bin; "BIN" 101 is
// the OS image, "BIN" 201 an image of two sections made by kettlor-pnc.
constexpr std::string_view kFixture = "Kettlor resource fixture\n";

// Returns an empty view whether the entry is missing, fails to load or fails to lock, because each
// step passes a null handle on. An entry that is present but empty still locks to a non-null
// pointer and so gives a view of size 0.
std::string_view Text(const char* type, int id)
{
    Res::HResource found = Res::Find(type, id);
    const void* bytes = Res::Lock(Res::Load(found));
    return bytes ? std::string_view(static_cast<const char*>(bytes), Res::Size(found)) : std::string_view{};
}

TEST(Resource, FindLoadLockSize)
{
    Res::HResource found = Res::Find("TXT", 7);
    ASSERT_NE(found, nullptr);
    Res::HLoaded loaded = Res::Load(found);
    ASSERT_NE(loaded, nullptr);
    const void* bytes = Res::Lock(loaded);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Res::Size(found), kFixture.size());
    EXPECT_EQ(std::string_view(static_cast<const char*>(bytes), Res::Size(found)), kFixture);
    // Mapped once: a second lookup gives the same bytes.
    EXPECT_EQ(Res::Lock(Res::Load(Res::Find("TXT", 7))), bytes);

    Res::HResource empty = Res::Find("TXT", 8);
    ASSERT_NE(empty, nullptr);
    // The entry is present with size 0, yet Lock still gives a non-null pointer. Callers must test
    // Size, not the pointer, to find an empty entry.
    EXPECT_EQ(Res::Size(empty), 0u);
    EXPECT_NE(Res::Lock(Res::Load(empty)), nullptr);
}

TEST(Resource, MissingResourcesAndNullHandles)
{
    EXPECT_EQ(Res::Find("TXT", 9), nullptr);
    // Type names are matched case by case: "txt" does not find "TXT" 7.
    EXPECT_EQ(Res::Find("txt", 7), nullptr);
    EXPECT_EQ(Res::Find("PNG", 7), nullptr);
    EXPECT_EQ(Res::Load(nullptr), nullptr);
    EXPECT_EQ(Res::Lock(nullptr), nullptr);
    EXPECT_EQ(Res::Size(nullptr), 0u);
}

TEST(Resource, ScopedOverrideChangesOneEntryForItsLifetime)
{
    static const std::uint8_t kOther[] = {'o', 't', 'h', 'e', 'r'};
    {
        Res::CScopedOverride replace("TXT", 7, kOther);
        EXPECT_EQ(Text("TXT", 7), "other");
        EXPECT_EQ(Text("TXT", 8), "");  // others untouched
        {
            Res::CScopedOverride hide("TXT", 7, Res::CScopedOverride::EMode::Hide);
            EXPECT_EQ(Res::Find("TXT", 7), nullptr);
        }
        EXPECT_EQ(Text("TXT", 7), "other");
    }
    EXPECT_EQ(Text("TXT", 7), kFixture);

    {
        // An override can add an entry that the build never embedded, and the entry is gone again
        // once its scope ends.
        Res::CScopedOverride add("XRC", 500, kOther);
        EXPECT_EQ(Text("XRC", 500), "other");
    }
    EXPECT_EQ(Res::Find("XRC", 500), nullptr);

    {
        Res::CScopedOverride failLoad("TXT", 7, Res::CScopedOverride::EMode::FailLoad);
        // FailLoad leaves Find working, so only Load gives null. FailLock below lets Load succeed
        // and fails only Lock.
        ASSERT_NE(Res::Find("TXT", 7), nullptr);
        EXPECT_EQ(Res::Load(Res::Find("TXT", 7)), nullptr);
    }
    {
        Res::CScopedOverride failLock("TXT", 7, Res::CScopedOverride::EMode::FailLock);
        Res::HLoaded loaded = Res::Load(Res::Find("TXT", 7));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Res::Lock(loaded), nullptr);
    }
    EXPECT_EQ(Text("TXT", 7), kFixture);
}

TEST(ImageResource, MapsTheEmbeddedImage)
{
    const ImageResource image;
    ASSERT_TRUE(image.IsOk());
    // On success GetError still gives this generic text, not an empty string.
    EXPECT_EQ(image.GetError(), "Unknown error");
    EXPECT_EQ(image.GetData(), Res::Lock(Res::Load(Res::Find("BIN", 101))));
    EXPECT_EQ(image.GetSize(), Res::Size(Res::Find("BIN", 101)));
}

TEST(ImageResource, EachFailingStepKeepsItsText)
{
    using EMode = Res::CScopedOverride::EMode;
    struct {
        EMode mode;
        const char* error;
    } const cases[] = {
        {EMode::Hide, "ERROR: FindResource: Unable to find resource."},
        {EMode::FailLoad, "ERROR: LoadResource: Unable to load bin file resource."},
        {EMode::FailLock, "ERROR: LockResource: Unable to lock bin file resource."},
    };
    for (const auto& c : cases) {
        // The override lives for a single pass of the loop, so each ImageResource meets exactly
        // one failing step. On failure it reports a size of 0 and null data.
        Res::CScopedOverride broken("BIN", 101, c.mode);
        const ImageResource image;
        EXPECT_FALSE(image.IsOk());
        EXPECT_EQ(image.GetError(), c.error);
        EXPECT_EQ(image.GetSize(), 0u);
        EXPECT_EQ(image.GetData(), nullptr);
    }
}

TEST(ImageResource, ShippedImage)
{
#ifndef KETTLOR_STANDIN_IMAGE
    // Skipped unless the macro is defined, because the sizes, versions and build below are those
    // of that one image.
    GTEST_SKIP() << "KETTLOR_OS_IMAGE names a real image";
#endif
    const ImageResource resource;
    ASSERT_TRUE(resource.IsOk());
    EXPECT_EQ(resource.GetSize(), 491600u);
    const PncImage image(resource.GetData(), resource.GetSize());
    ASSERT_TRUE(image.IsValid());
    EXPECT_TRUE(image.IsPresent(0));
    EXPECT_FALSE(image.IsPresent(1) || image.IsPresent(2) || image.IsPresent(3));
    EXPECT_EQ(image.IdAt(0), Pnc::kSectionOS);
    // Section 0 starts 80 bytes into the resource, and 80 + 491520 = 491600, the size checked
    // above. The image is therefore just its header and this one section.
    EXPECT_EQ(image.GetSectionData(0), resource.GetData() + 80);
    EXPECT_EQ(image.GetLength(0), 491520u);
    EXPECT_EQ(image.GetAddress(0), 0x8000u);
    EXPECT_EQ(FormatVersion(image.GetVersion(0), image.GetBuild(0)), "v3.00");
    EXPECT_EQ(image.GetBuild(0), 222u);

    // The section is an OS the instrument's boot loader would start.
    const auto os = Tarn::OsImage::IntactOs({image.GetSectionData(0), image.GetLength(0)});
    ASSERT_TRUE(os.has_value());
    EXPECT_EQ(os->version, 300);
    EXPECT_EQ(os->build, 222);
}

TEST(ImageBuilder, BuildTimeImageRoundTrip)
{
    // kettlor-pnc -o two.pnc --section id=0,...,standin=9900 --section id=1,...,file=tp.bin
    Res::HResource found = Res::Find("BIN", 201);
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(Res::Lock(Res::Load(found)));
    // "RAW" 1 holds the bytes that section 1 was built from, so it serves as the yardstick for
    // that section's contents.
    const std::string_view tp = Text("RAW", 1);
    ASSERT_FALSE(tp.empty());

    const PncImage image(data, Res::Size(found));
    ASSERT_TRUE(image.IsValid());
    // Sections lie back to back with no padding: the header takes 80 bytes, section 0 takes 9900,
    // and section 1 starts at 80 + 9900 = 9980, as checked at the end.
    EXPECT_EQ(Res::Size(found), 80u + 9900u + tp.size());
    // Only sections 0 and 1 were given to the builder, so slot 2 is absent.
    EXPECT_FALSE(image.IsPresent(2));

    EXPECT_EQ(image.GetVersion(0), 301u);
    EXPECT_EQ(image.GetBuild(0), 7u);
    EXPECT_EQ(image.GetAddress(0), 0x8000u);
    EXPECT_EQ(image.GetLength(0), 9900u);
    const auto os = Tarn::OsImage::IntactOs({image.GetSectionData(0), image.GetLength(0)});
    ASSERT_TRUE(os.has_value());
    EXPECT_EQ(os->version, 301);
    EXPECT_EQ(os->build, 7);

    EXPECT_EQ(image.GetVersion(1), 120u);
    EXPECT_EQ(image.GetBuild(1), 4u);
    EXPECT_EQ(image.GetAddress(1), 0x100000u);
    ASSERT_EQ(image.GetLength(1), tp.size());
    EXPECT_EQ(image.GetSectionData(1), data + 80 + 9900);
    EXPECT_EQ(0, std::memcmp(image.GetSectionData(1), tp.data(), tp.size()));
}

}  // namespace
