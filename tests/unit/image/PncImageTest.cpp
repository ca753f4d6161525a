#include "image/PncImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t U = Pnc::kUnused;
const PncSectionEntry kUnusedEntry{};

PncSectionEntry Section(std::uint32_t id, std::uint32_t length, std::uint32_t version = 300,
                        std::uint32_t build = 222, std::uint32_t address = 0x8000)
{
    return {id, version, build, address, length};
}

// Header of the four entries followed by `body` bytes, cut or padded to
// `size`; each section byte holds its offset's low bits.
std::vector<std::uint8_t> Image(const std::vector<PncSectionEntry>& entries, std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& e : entries) {
        const auto word = Pnc::EncodeEntry(e);
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    while (bytes.size() < size) {
        bytes.push_back(static_cast<std::uint8_t>(bytes.size()));
    }
    bytes.resize(size);
    return bytes;
}

struct ValidityCase {
    const char* name;
    std::vector<PncSectionEntry> entries;
    std::size_t size;
    bool valid;
};

const ValidityCase kValidity[] = {
    {"shipped layout", {Section(0, 491520), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80 + 491520, true},
    {"two sections fill the image", {Section(0, 10), Section(1, 5), kUnusedEntry, kUnusedEntry}, 95, true},
    {"bytes after the sections", {Section(0, 10), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 200, true},
    {"all four unused", {kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80, true},
    {"empty section", {Section(0, 0), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80, true},
    {"unused entry with other words set",
     {Section(0, 4), {U, 0, 0, 0, 0}, {U, 1, 2, 3, 4}, kUnusedEntry},
     84,
     true},
    {"used entry with build unused",
     {Section(0, 4, 300, U), kUnusedEntry, kUnusedEntry, kUnusedEntry},
     84,
     false},
    {"used entry with version unused",
     {Section(0, 4, U), kUnusedEntry, kUnusedEntry, kUnusedEntry},
     84,
     false},
    {"used entry with address unused",
     {Section(0, 4, 300, 222, U), kUnusedEntry, kUnusedEntry, kUnusedEntry},
     84,
     false},
    {"used entry with length unused", {Section(0, U), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 84, false},
    // Kept apart from the rule above: sizes the header alone cannot tell.
    {"shorter than the header", {kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 79, false},
    {"empty image", {kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 0, false},
    {"section reaches past the end", {Section(0, 10), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 89, false},
    {"second section reaches past the end",
     {Section(0, 10), Section(1, 6), kUnusedEntry, kUnusedEntry},
     95,
     false},
    {"lengths wrap around 32 bits",
     {Section(0, 0x80000000u), Section(1, 0x80000000u), kUnusedEntry, kUnusedEntry},
     96,
     false},
    {"unused entry before a used one", {Section(0, 4), kUnusedEntry, Section(1, 4), kUnusedEntry}, 88, false},
    // Sections go by id: the second entry of an id would never be sent.
    {"two used entries of one id", {Section(0, 4), Section(0, 4), kUnusedEntry, kUnusedEntry}, 88, false},
    {"first and last entry of one id",
     {Section(1, 4), Section(0, 4), Section(2, 4), Section(1, 4)},
     96,
     false},
    {"first entry unused, second used",
     {{U, U, U, U, 0}, Section(0, 4), kUnusedEntry, kUnusedEntry},
     84,
     false},
};

TEST(PncImage, ValidatesHeaderAndSizes)
{
    for (const ValidityCase& c : kValidity) {
        SCOPED_TRACE(c.name);
        const auto bytes = Image(c.entries, c.size);
        // An exact-size heap copy, so a read past the end shows under ASan.
        auto exact = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
        std::copy(bytes.begin(), bytes.end(), exact.get());
        EXPECT_EQ(PncImage(exact.get(), bytes.size()).IsValid(), c.valid);
    }
}

// What keeps an image from the instrument: not validating comes first, then
// the want of a section; an empty section is still one to send.
TEST(PncImage, RefusesWhatMayNotBeSent)
{
    using R = PncImage::ERefusal;
    const struct {
        const char* name;
        std::vector<PncSectionEntry> entries;
        std::size_t size;
        R refusal;
    } cases[] = {
        {"one section", {Section(0, 10), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 90, R::None},
        {"empty section", {Section(0, 0), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80, R::None},
        {"all four unused", {kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80, R::NoSection},
        {"all four unused, short", {kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 79, R::NotValid},
        {"build unused", {Section(0, 4, 300, U), kUnusedEntry, kUnusedEntry, kUnusedEntry}, 84, R::NotValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Image(c.entries, c.size);
        EXPECT_EQ(PncImage(bytes.data(), bytes.size()).Refusal(), c.refusal);
    }
}

TEST(PncImage, NullDataIsNotValid)
{
    const PncImage image(nullptr, 80);
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.IsPresent(0));
    EXPECT_EQ(image.GetSectionData(0), nullptr);
}

TEST(PncImage, ShortImageKeepsOnlyWholeEntries)
{
    const auto full = Image({Section(0, 4), Section(1, 4), kUnusedEntry, kUnusedEntry}, 88);
    // Entry 0 whole, entry 1 cut after its id and version.
    auto exact = std::make_unique<std::uint8_t[]>(28);
    std::copy_n(full.begin(), 28, exact.get());
    const PncImage image(exact.get(), 28);
    EXPECT_FALSE(image.IsValid());
    EXPECT_TRUE(image.IsPresent(0));
    EXPECT_EQ(image.GetLength(0), 4u);
    EXPECT_EQ(image.IdAt(1), 1u);
    EXPECT_EQ(image.GetBuild(1), U);
    EXPECT_EQ(image.GetSectionData(0), nullptr);
}

// An image with a duplicate id does not validate, yet its lookups must
// still stay inside it and answer from the first entry.
TEST(PncImage, LooksUpSectionsByFirstMatchingId)
{
    const auto bytes = Image({Section(0, 10, 300, 222, 0x8000), Section(1, 5, 105, 7, 0x20000),
                              Section(1, 3, 999, 9, 0x30000), kUnusedEntry},
                             98);
    const PncImage image(bytes.data(), bytes.size());
    EXPECT_FALSE(image.IsValid());

    EXPECT_TRUE(image.IsPresent(2));
    EXPECT_FALSE(image.IsPresent(3));
    EXPECT_FALSE(image.IsPresent(4));
    EXPECT_FALSE(image.IsPresent(-1));
    EXPECT_EQ(image.IdAt(1), 1u);

    EXPECT_EQ(image.GetSectionData(0), bytes.data() + 80);
    EXPECT_EQ(image.GetLength(0), 10u);
    // The duplicate id 1 answers from entry 1, never entry 2.
    EXPECT_EQ(image.GetSectionData(1), bytes.data() + 90);
    EXPECT_EQ(image.GetVersion(1), 105u);
    EXPECT_EQ(image.GetBuild(1), 7u);
    EXPECT_EQ(image.GetAddress(1), 0x20000u);
    EXPECT_EQ(image.GetLength(1), 5u);
}

TEST(PncImage, AbsentIdFallsBackToEntryZero)
{
    const auto all = Image({Section(0, 4), Section(1, 4), Section(2, 4), Section(3, 4)}, 96);
    const PncImage full(all.data(), all.size());
    EXPECT_EQ(full.GetVersion(9), 300u);
    EXPECT_EQ(full.GetAddress(9), 0x8000u);
    // The offset sums all four lengths: the end of the image.
    EXPECT_EQ(full.GetSectionData(9), all.data() + 96);

    const auto none = Image({kUnusedEntry, kUnusedEntry, kUnusedEntry, kUnusedEntry}, 80);
    const PncImage empty(none.data(), none.size());
    ASSERT_TRUE(empty.IsValid());
    EXPECT_FALSE(empty.IsPresent(0));
    EXPECT_EQ(FormatVersion(empty.GetVersion(0), empty.GetBuild(0)), "v655.35, build 65535");
    // Unused length words would put the section far outside the image.
    EXPECT_EQ(empty.GetSectionData(0), nullptr);
}

TEST(FormatVersion, HundredthsWithBuildForOddVersions)
{
    struct {
        std::uint32_t version, build;
        const char* text;
    } const cases[] = {
        {300, 222, "v3.00"},
        {301, 5, "v3.01, build 5"},
        {200, 7, "v2.00"},
        {1, 0, "v0.01, build 0"},
        {0, 0, "v0.00"},
        {65535, 65535, "v655.35, build 65535"},
        {0x10000u + 300, 222, "v3.00"},  // 16-bit: the high word is dropped
        {0x10000u + 301, 0x10005u, "v3.01, build 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatVersion(c.version, c.build), c.text) << c.version << "/" << c.build;
    }
}

}  // namespace
