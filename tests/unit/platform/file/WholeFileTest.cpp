// Files written whole or not at all: what a success leaves, and that a
// failure leaves the target as it was and no temporary file beside it.
// Files read whole up to a limit, and the reasons one is not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file/ReadWholeFile.h"
#include "platform/file/WholeFile.h"

namespace fs = std::filesystem;
using Platform::File::ReadWholeFile;
using Platform::File::WriteWholeFile;
using Bytes = std::vector<uint8_t>;

namespace {

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(::testing::TempDir()) / (std::string("whole_file_") + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    static Bytes Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_dir;
};

TEST_F(WholeFileTest, WritesThePartsInOrderAndReplacesWhatWasThere)
{
    const fs::path target = m_dir / "state.bin";
    const Bytes head = {1, 2, 3};
    const Bytes body(100000, 0x5A);
    WriteWholeFile(target, {head, body});
    Bytes both = head;
    both.insert(both.end(), body.begin(), body.end());
    EXPECT_EQ(Read(target), both);

    WriteWholeFile(target, {Bytes{9}});  // shorter than before
    EXPECT_EQ(Read(target), Bytes{9});
    WriteWholeFile(target, {});
    EXPECT_EQ(Read(target), Bytes{});
    EXPECT_EQ(Entries(), std::set<std::string>{"state.bin"});
}

// Windows takes paths in their wide form: a name that the local code page
// cannot spell is written, replaced and read all the same.
TEST_F(WholeFileTest, NamesOutsideTheLocalCodePage)
{
    const fs::path target = m_dir / fs::path(u8"Kettlor-\u00fc-\u65e5\u672c.bin");
    WriteWholeFile(target, {Bytes{1, 2}});
    WriteWholeFile(target, {Bytes{3}});
    EXPECT_EQ(Read(target), Bytes{3});
    EXPECT_EQ(ReadWholeFile(target, 16), Bytes{3});
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Each way a write can fail: an exception that names the file and the
// step, the target as it was, and nothing else left in the directory.
TEST_F(WholeFileTest, FailureRisesWithItsContextAndLeavesNothingBehind)
{
    std::ofstream(m_dir / "plain") << "a file, not a directory";
    fs::create_directory(m_dir / "taken");
    std::ofstream(m_dir / "taken" / "inside") << "x";
    fs::create_directory(m_dir / "locked");
    fs::permissions(m_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Permissions do not stop the superuser: then that row cannot be shown.
    const bool lockHolds = !std::ofstream(m_dir / "locked" / "probe");
    std::error_code ignored;
    fs::remove(m_dir / "locked" / "probe", ignored);

    const struct {
        const char* what;
        fs::path target;
        const char* step;
        bool applies;
    } rows[] = {
        {"a directory that does not exist", m_dir / "missing" / "out.bin", "temporary file", true},
        {"a directory that is a file", m_dir / "plain" / "out.bin", "temporary file", true},
        {"a directory that cannot be written", m_dir / "locked" / "out.bin", "temporary file", lockHolds},
        {"a target that is a directory", m_dir / "taken", "renaming", true},
    };
    const auto before = Entries();
    for (const auto& row : rows) {
        if (!row.applies)
            continue;
        SCOPED_TRACE(row.what);
        try {
            WriteWholeFile(row.target, {Bytes(5000, 7)});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("cannot write " + row.target.string() + ": "), std::string::npos) << text;
            EXPECT_NE(text.find(row.step), std::string::npos) << text;
        }
        EXPECT_EQ(Entries(), before);
    }
    EXPECT_EQ(Read(m_dir / "taken" / "inside"), Bytes{'x'});
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "taken"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(m_dir / "locked"));
}

TEST_F(WholeFileTest, ReadsUpToTheLimitAndRefusesWithTheFileAndTheReason)
{
    const fs::path file = m_dir / "image.pnc";
    const Bytes bytes(200000, 0xA5);  // several chunks
    WriteWholeFile(file, {bytes});
    EXPECT_EQ(ReadWholeFile(file, bytes.size()), bytes);
    WriteWholeFile(m_dir / "empty", {});
    EXPECT_EQ(ReadWholeFile(m_dir / "empty", 10), Bytes{});

    const struct {
        const char* what;
        fs::path path;
        size_t limit;
        const char* reason;
    } rows[] = {
        {"one byte too many", file, bytes.size() - 1, "larger than 199999 bytes"},
        {"missing", m_dir / "none.pnc", 100, "No such file or directory"},
        {"a directory", m_dir, 100, "it is a directory"},
        // Never ends: the limit stops it.
        {"an endless device", "/dev/zero", 4096, "larger than 4096 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            ReadWholeFile(row.path, row.limit);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read " + row.path.string() + ": " + row.reason);
        }
    }
}

}  // namespace
