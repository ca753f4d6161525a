// The stored ports: the keys they live under, and a configuration object
// left in the group its user had chosen.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <wx/config.h>
#include <wx/fileconf.h>

#include "brisa/midi/Settings.h"
#include "kettlor/Identity.h"
#include "tests/support/TestLoop.h"

using Brisa::MIDI::CMIDISettings;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestLoop::Init(); }
    void SetUp() override
    {
        m_file = ::testing::TempDir() + "kettlor_settings_test.conf";
        std::remove(m_file.c_str());
        m_config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, m_file, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE);
        m_previous = wxConfigBase::Set(m_config.get());
    }
    void TearDown() override
    {
        wxConfigBase::Set(m_previous);
        m_config.reset();
        std::remove(m_file.c_str());
    }

    std::string m_file;
    std::unique_ptr<wxFileConfig> m_config;
    wxConfigBase* m_previous = nullptr;
};

TEST_F(SettingsTest, PortsAreStoredUnderTheirGroupsAndReadBack)
{
    CMIDISettings chosen;
    chosen.m_inName = "Kettlor MIDI 1";
    chosen.m_outName = "<Disabled>";
    chosen.m_bufferCount = 3;
    chosen.m_bufferSize = 512;
    chosen.Save();
    EXPECT_EQ(m_config->Read("/MIDI/In/Name", ""), "Kettlor MIDI 1");
    EXPECT_EQ(m_config->ReadLong("/MIDI/In/BufferCnt", 0), 3);
    EXPECT_EQ(m_config->ReadLong("/MIDI/In/BufferSize", 0), 512);
    EXPECT_EQ(m_config->Read("/MIDI/Out/Name", ""), "<Disabled>");

    CMIDISettings read;
    read.Load();
    EXPECT_EQ(read.m_inName, chosen.m_inName);
    EXPECT_EQ(read.m_outName, chosen.m_outName);
    EXPECT_EQ(read.m_bufferCount, 3);
    EXPECT_EQ(read.m_bufferSize, 512);
}

// Whoever else uses the configuration object finds it in the group it set,
// whatever group that is, and its next relative key lands there.
TEST_F(SettingsTest, LoadAndSaveLeaveThePathWhereTheyFoundIt)
{
    const struct {
        const char* set;
        const char* path;  // as GetPath reports it
    } rows[] = {
        {"/", ""}, {"/Window", "/Window"}, {"/MIDI/In", "/MIDI/In"}, {"/MIDI/Out/Deep", "/MIDI/Out/Deep"}};
    for (const auto& row : rows) {
        for (const bool save : {false, true}) {
            SCOPED_TRACE(std::string(row.set) + (save ? " Save" : " Load"));
            m_config->SetPath(row.set);
            CMIDISettings ports;
            if (save)
                ports.Save();
            else
                ports.Load();
            EXPECT_EQ(m_config->GetPath(), row.path);
            m_config->Write("Mark", 1L);
            EXPECT_TRUE(m_config->Exists(wxString(row.path) + "/Mark"));
            m_config->DeleteEntry("Mark");
        }
    }
}

// The store is found by the names the build gives the product: a renamed
// product or maker moves its settings with it.
TEST(SettingsStore, IsNamedAfterTheProductAndItsMaker)
{
    EXPECT_EQ(Brisa::MIDI::CSettingsStore::AppName(), Kettlor::Identity::kProduct);
    EXPECT_EQ(Brisa::MIDI::CSettingsStore::VendorName(), Kettlor::Identity::kVendor);
}

}  // namespace
