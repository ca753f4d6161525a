// Whole updates through the application port, the MIDI stream and the
// virtual bus against the emulator: the paths that end with a verified OS.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;
using Emulator::CDisplayEvent;
using Emulator::CEmulator;
using Emulator::CVersion;

namespace {

struct SuccessCase {
    const char* name;
    int mode;  // running program at start
    std::vector<Emulator::CDisplayEntry> display;
    bool displayVersion2;
    std::vector<CSection> sections;
};

std::vector<CSection> OneSection() { return {{0, 300, 222, 0x8000, StandInOs(16384, 300, 222)}}; }

std::vector<CSection> TwoSections()
{
    return {{0, 302, 9, 0x8000, StandInOs(12000, 302, 9)}, {1, 302, 9, 0x2000, Pattern(5000, 3)}};
}

class UpdateSuccess : public ::testing::TestWithParam<SuccessCase> {
protected:
    void SetUp() override { App(); }
};

TEST_P(UpdateSuccess, EndsWithTheImageInFlashAndItsOsRunning)
{
    const SuccessCase& c = GetParam();
    auto options = EmulatorOptions(c.mode);
    options.displayEntries = c.display;
    options.instrumentFaults.displayVersion2 = c.displayVersion2;
    CEmulator emulator(options);
    CTool tool(BuildImage(c.sections));
    const int finishedBefore = App().finished;

    ASSERT_TRUE(tool.Connect());
    ASSERT_TRUE(tool.Update());

    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(tool.log.ProgressValues().back(), 100);
    EXPECT_EQ(App().finished, finishedBefore + 1);
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Idle);
    EXPECT_FALSE(tool.engine->IsBusy());
    for (const CSection& s : c.sections)
        EXPECT_EQ(emulator.Flash(s.address, static_cast<uint32_t>(s.bytes.size())), s.bytes)
            << "section " << s.id;
    EXPECT_EQ(emulator.Mode(), 0);
    EXPECT_EQ(emulator.InstalledOs(), (CVersion{static_cast<uint16_t>(c.sections[0].version),
                                                static_cast<uint16_t>(c.sections[0].build)}));

    // One reboot into the update program only when the OS was running.
    const bool rebooted = c.mode != 4;
    EXPECT_EQ(tool.log.Saw("message:Rebooting to update mode..."), rebooted);
    EXPECT_EQ(emulator.Received("ctrl.CReqReboot"), rebooted ? 2u : 1u);

    const auto display = emulator.DisplayLog();
    if (c.displayVersion2) {
        EXPECT_EQ(emulator.Received("ui.CQryInfo"), 0u);
        EXPECT_TRUE(display.empty());
    } else {
        ASSERT_GE(display.size(), 3u);
        EXPECT_EQ(display.front().kind, CDisplayEvent::Kind::Begin);
        EXPECT_EQ(display.back().kind, CDisplayEvent::Kind::End);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UpdateSuccess,
    ::testing::Values(SuccessCase{"AlreadyInUpdateMode", 4, {{0, 2, 1}}, false, OneSection()},
                      SuccessCase{"InItsOs", 0, {{0, 2, 1}}, false, OneSection()},
                      SuccessCase{"DisplayListedInVersion2", 0, {{0, 2, 1}}, true, OneSection()},
                      SuccessCase{"DisplayWithoutTexts", 4, {{1, 0, 0}}, false, OneSection()},
                      SuccessCase{"TwoSections", 4, {{0, 2, 1}}, false, TwoSections()}),
    [](const auto& p) { return std::string(p.param.name); });

// What the instrument's display shows: with an entry whose First is 0, the
// two texts, and progress 0-29 while erasing and 30-100 while sending.
TEST(UpdateDisplay, TextsAndProgressOnTheInstrument)
{
    App();
    CEmulator emulator(EmulatorOptions(4));
    CTool tool(DefaultImage(16384));  // 4 erase units, 166 blocks
    ASSERT_TRUE(tool.Connect());
    ASSERT_TRUE(tool.Update());
    ASSERT_EQ(tool.log.StatusLine(), "Update completed successfully.");

    using K = CDisplayEvent::Kind;
    const auto log = emulator.DisplayLog();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], (CDisplayEvent{K::Begin, 0, "", 0}));
    EXPECT_EQ(log[1], (CDisplayEvent{K::Text, 0, "Erasing...      ", 0}));
    EXPECT_EQ(log[2], (CDisplayEvent{K::Progress, 0, "", 0}));
    EXPECT_EQ(log.back().kind, K::End);
    const auto receiving =
        std::find(log.begin(), log.end(), CDisplayEvent{K::Text, 0, "Receiving...    ", 0});
    ASSERT_NE(receiving, log.end());

    std::vector<int> erasing, sending;
    for (auto it = log.begin(); it != log.end(); ++it) {
        if (it->kind == K::Progress)
            (it < receiving ? erasing : sending).push_back(it->value);
    }
    // Four units: 0 before the first erase, then 25, 50, 75 % shown as 7, 15, 22.
    EXPECT_EQ(erasing, (std::vector<int>{0, 7, 15, 22}));
    ASSERT_FALSE(sending.empty());
    EXPECT_EQ(sending.front(), 30);
    EXPECT_EQ(sending.back(), 100);
    EXPECT_TRUE(std::is_sorted(sending.begin(), sending.end()));
    EXPECT_EQ(std::count(log.begin(), log.end(), CDisplayEvent{K::Text, 0, "Receiving...    ", 0}), 1);
}

// The whole sequence the window sees for the shipped image's layout (one
// section of 491,520 bytes; erase 0-11 %, transfer 11-100 %), instrument in
// its OS, without the display.
TEST(UpdateSequence, WhatTheWindowSeesForTheShippedLayout)
{
    App();
    auto options = EmulatorOptions(0);
    options.osVersion = 300;
    options.osBuild = 100;
    options.instrumentFaults.displayVersion2 = true;
    CEmulator emulator(options);
    CTool tool(DefaultImage(491520));
    ASSERT_TRUE(tool.Connect());
    tool.log.events.clear();
    ASSERT_TRUE(tool.Update(60s));

    // Texts in order, progress collapsed to its changes.
    std::vector<std::string> seen;
    int last = -1;
    for (const auto& e : tool.log.events) {
        if (e.rfind("progress:", 0) == 0) {
            const int v = std::stoi(e.substr(9));
            if (v == last)
                continue;
            last = v;
        }
        seen.push_back(e);
    }
    std::vector<std::string> expected = {"message:Rebooting to update mode...", "message:Freeing space..."};
    for (int p = 0; p <= 11; ++p)
        expected.push_back("progress:" + std::to_string(p));
    expected.push_back("message:Sending update...");
    for (int p = 12; p <= 100; ++p)
        expected.push_back("progress:" + std::to_string(p));
    // The engine's own 100 at the end repeats the transfer's last value.
    expected.insert(expected.end(), {"message:Restarting...", "message:Waiting for reboot to complete...",
                                     "message:Update completed successfully."});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(emulator.Received("it.CReqErase"), 120u);
    // 99 bytes a block, all the application port's 128-byte messages leave
    // room for: 491,520 / 99 rounded up.
    EXPECT_EQ(emulator.Received("it.CReqXfrData"), 4965u);
    EXPECT_EQ(emulator.InstalledOs(), (CVersion{300, 222}));
}

}  // namespace
